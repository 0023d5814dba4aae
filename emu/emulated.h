// One call of run_link_init as the real firmware image executes it, under
// the Unicorn CPU emulator: flash at the top of the 4 GiB space, RAM for the
// HostBlock and the stack, and the configuration window, the local APIC page,
// port output, the model-specific register and processor identification all
// forwarded to the same sim::Machine the native route uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/image.h"
#include "sim/engine/native.h"

namespace emu {

class GdbStub;

struct Options {
  // A backstop for loops that make no hardware access.
  uint64_t instruction_limit = 10'000'000;
  // Count every instruction (a per-instruction hook, several times slower);
  // otherwise the count is per translated block and runs slightly high where
  // a block is left early.
  bool exact_count = false;
  // Count executed instructions per address of the flash (implies an exact
  // count); see EmulatedRoute::profile().
  bool profile = false;
};

struct CallStats {
  uint64_t instructions = 0;
  bool exact = false;
  // Bytes below the return address that the call wrote (the stack is
  // painted before the call).
  uint32_t stack_bytes = 0;
  // The instruction at which a failed call stopped, 0 when it did not fail.
  uint32_t fault_pc = 0;
};

class EmulatedRoute : public sim::Route {
 public:
  // Throws std::runtime_error when the engine cannot be set up.
  explicit EmulatedRoute(std::shared_ptr<const Image> image, Options options = {});
  ~EmulatedRoute() override;
  EmulatedRoute(const EmulatedRoute&) = delete;
  EmulatedRoute& operator=(const EmulatedRoute&) = delete;

  const char* name() const override { return "emulated"; }
  // A failure names the address, the instruction and its symbol.
  sim::CallResult call(sim::Machine& m, uint32_t block_phys, std::vector<uint8_t> block) override;

  const CallStats& last_call() const;
  // What the debug image sent to its UART during the last call; empty for
  // an image without one.
  const std::string& console() const;
  // Serves a debugger on every later call (see gdb_stub.h); null detaches.
  void attach_debugger(std::shared_ptr<GdbStub> stub);
  // Executed instructions by offset in the flash, summed over the calls made
  // with Options::profile since the route was made.
  const std::vector<uint64_t>& profile() const;
  Options& options();
  const Image& image() const;

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace emu
