// The register read that decided how a call or a boot ended: the agent, the
// link and the access with its value, from the call's trace.
#pragma once

#include <string>

#include <cstdint>

#include "sim/engine/native.h"
#include "sim/names/regmap.h"

namespace sim {

// How a call ended, as far as its culprit depends on it.
struct CallEnding {
  const CallResult& result;  // how it stopped, and its trace
  uint32_t fatal_history;    // bus 0, device 20, function 1, 0xA0, at the end
  bool module_reset;         // the module reset the platform itself and halted
  uint8_t reset_kind;        // what the output area asks the caller for
  uint8_t exit_code;         // the exit of the entry sequence it returned through, or 0
};

// For a fatal halt, a reset the module made itself, or a call that asked
// for a reset again at the end of a boot loop: "socket 1 link 0:
// fe:02.1+080 = 00000000 (link status: not cabled)". Empty for other
// endings, or when the call kept no trace.
std::string call_culprit(const regmap::Buses& buses, const CallEnding& c);

}  // namespace sim
