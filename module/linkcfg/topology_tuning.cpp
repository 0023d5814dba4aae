#include "linkcfg/linkcfg.h"

namespace linkinit {

void tune_for_topology(LinkContext*) {}

}  // namespace linkinit
