#include "linkcfg/linkcfg.h"

namespace linkinit {

void configure_after_reset(LinkContext*) {}

}  // namespace linkinit
