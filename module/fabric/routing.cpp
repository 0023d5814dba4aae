#include "fabric/fabric.h"

namespace linkinit {

void program_routing(LinkContext*) {}

}  // namespace linkinit
