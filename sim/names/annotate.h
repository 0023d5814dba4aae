// Trace lines with the name of each register, its owner and its fields.
#pragma once

#include <string>
#include <vector>

#include "sim/engine/trace.h"
#include "sim/names/regmap.h"

namespace sim {

struct Scenario;

// Which agent owns each bus: the [platform]'s buses for the agents it
// has; otherwise the sockets from host.top_bus and I/O hub 1 from I/O hub 0's
// second-hub bus pair, as the module finds them.
regmap::Buses buses_of(const Scenario& s);

// The trace, each configuration access followed by "  # " and what it is.
std::string format_annotated_trace(const std::vector<Event>& events, const regmap::Buses& buses);

}  // namespace sim
