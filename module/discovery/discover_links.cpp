#include "discovery/discovery.h"

namespace linkinit {

void discover_links(LinkContext*) {}

}  // namespace linkinit
