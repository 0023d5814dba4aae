// The pre-reset link phase: rate selection, link parameters for the next
// reset, hub link setup, socket ports and the tuning sweep.
#pragma once

#include "core/records.h"

namespace linkinit {

void run_pre_reset_phase(LinkContext* c);

}  // namespace linkinit
