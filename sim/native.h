// One call of run_link_init on the host: the module's code runs natively and
// every hardware event goes to the machine through the host seam.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine.h"

namespace linkinit {
struct LinkContext;
}

namespace sim {

struct CallResult {
  Stop stop = Stop::kNone;
  std::string fault;           // why, when stop is kFault or kLimit
  std::vector<Event> trace;    // empty when the machine does not trace
  std::vector<uint8_t> block;  // the HostBlock bytes when the call ended
  std::vector<PortWrite> ports;
  CallTail tail;  // the accesses the call ended on, traced or not
  uint64_t accesses = 0;
};

// How a call reaches the machine: natively, or through the emulated image.
class Route {
 public:
  virtual ~Route() = default;
  virtual const char* name() const = 0;
  virtual CallResult call(Machine& m, uint32_t block_phys, std::vector<uint8_t> block) = 0;
};

class NativeRoute : public Route {
 public:
  const char* name() const override { return "native"; }
  CallResult call(Machine& m, uint32_t block_phys, std::vector<uint8_t> block) override;
};

// Runs body on a freshly zeroed and initialised LinkContext inside the block,
// on the given machine, as the module would; the trace starts after the
// context initialisation. For tests of single phases. The body must not hold
// objects with destructors across module calls that may halt.
CallResult call_in_context(Machine& m, uint32_t block_phys, std::vector<uint8_t> block,
                           const std::function<void(linkinit::LinkContext*)>& body);

}  // namespace sim
