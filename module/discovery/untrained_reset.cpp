#include "discovery/discovery.h"

namespace linkinit {

void reset_if_untrained(LinkContext*) {}

}  // namespace linkinit
