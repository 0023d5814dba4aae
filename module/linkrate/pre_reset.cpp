#include "linkrate/linkrate.h"

namespace linkinit {

void run_pre_reset_phase(LinkContext*) {}

}  // namespace linkinit
