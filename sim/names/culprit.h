// The register read that decided how a call or a boot ended: the agent, the
// link and the access with its value, from the call's trace.
#pragma once

#include <string>

#include "sim/names/regmap.h"
#include "sim/run/caller.h"

namespace sim {

// For a fatal halt, a reset the module made itself, or a call that asked
// for a reset again at the end of a boot loop: "socket 1 link 0:
// fe:02.1+080 = 00000000 (link status: not cabled)". Empty for other
// endings, or when the call kept no trace.
std::string call_culprit(const regmap::Buses& buses, const CallReport& c);

}  // namespace sim
