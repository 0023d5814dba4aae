#include "fabric/fabric.h"

namespace linkinit {

void program_hub_fabric(LinkContext*) {}

}  // namespace linkinit
