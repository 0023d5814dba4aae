// One call of run_link_init on the host: the module's code runs natively and
// every hardware event goes to the machine through the host seam.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/machine.h"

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

// Calls the module's entry point, or another function of the same shape
// (one 32-bit argument, the block's physical address) bound to the machine
// the same way.
class NativeRoute : public Route {
 public:
  using Entry = void (*)(uint32_t block_phys);
  NativeRoute();
  explicit NativeRoute(Entry entry) : entry_(entry) {}
  const char* name() const override { return "native"; }
  CallResult call(Machine& m, uint32_t block_phys, std::vector<uint8_t> block) override;

 private:
  Entry entry_;
};

}  // namespace sim
