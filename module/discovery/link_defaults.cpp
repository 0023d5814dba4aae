#include "discovery/discovery.h"

namespace linkinit {

void set_link_defaults(LinkContext*) {}

}  // namespace linkinit
