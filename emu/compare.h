// Whether two calls of the same scenario, one per route, came out the same.
#pragma once

#include <string>

#include "sim/engine/native.h"

namespace emu {

// Empty when both ended the same way with identical traces and, for calls
// that ended normally, identical final HostBlock bytes; otherwise the first
// difference: how the calls ended, the first differing trace line, or the
// first differing block offset.
std::string first_difference(const sim::CallResult& native, const sim::CallResult& emulated);

}  // namespace emu
