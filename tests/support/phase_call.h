// One phase of the module run on its own, natively, inside a block the
// scenario filled: the context is zeroed and initialised as the entry
// sequence does it, then the body runs. For tests of single phases.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/engine/native.h"

namespace linkinit {
struct LinkContext;
}

namespace fixture {

// The trace starts after the context initialisation. The body must not
// hold objects with destructors across module calls that may halt.
sim::CallResult call_in_context(sim::Machine& m, uint32_t block_phys, std::vector<uint8_t> block,
                                const std::function<void(linkinit::LinkContext*)>& body);

}  // namespace fixture
