// Routing and I/O hub fabric programming: the two steps the entry sequence
// calls. Their parts are in fabric/steps.h.
#pragma once

#include <stdint.h>

#include "core/records.h"

namespace linkinit {

// Node target routing of every present hub: the eight target entries of the
// node target register and the target fields of the fabric control register.
void program_routing(LinkContext* c);

// The hub fabric registers of every present hub, after the allocations.
void program_hub_fabric(LinkContext* c);

}  // namespace linkinit
