// Routing and I/O hub fabric programming.
#pragma once

#include "core/records.h"

namespace linkinit {

void program_routing(LinkContext* c);
void program_hub_fabric(LinkContext* c);

}  // namespace linkinit
