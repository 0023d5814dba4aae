// The debugger's hooks into the emulated route. A GdbStub attached to the
// route hears of every instruction of a live run and of every event the
// machine served and of each load and store in the RAM the call may touch
// (for watchpoints), and while the call is stopped it reaches the registers
// of the processor that runs and the memory it may see without making an
// access of the call (the flash, the stack, the block's pages, and the
// configuration window as the platform holds it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/gdb_stub.h"
#include "emu/memory_map.h"

namespace sim {
class Machine;
struct CallResult;
}  // namespace sim

namespace emu {

class DebugHooks : public DebugTarget {
 public:
  DebugHooks(const Image& image, Ram& ram) : image_(image), ram_(ram) {}

  // Serves the stub on every later live run; null detaches.
  void attach(std::shared_ptr<GdbStub> stub);
  bool attached() const { return stub_ != nullptr; }
  // The processor and the machine of the run that starts; a replay's
  // accesses are not the call's. The first run on a processor hooks its RAM
  // accesses.
  void begin_run(Processor& cpu, sim::Machine& machine, bool replay);

  // The hooks of a live run, each with the instruction at which it fires.
  // Before each instruction: kKill when the debugger killed the call.
  GdbStub::Verdict at_instruction(uint32_t pc);
  // After each byte of port output of the module.
  void port_write(uint16_t port, uint8_t value, uint32_t pc);
  // After each access to the configuration window or the local APIC page
  // that the machine served, as the image made it.
  void memory_access(bool write, uint64_t addr, unsigned size, uint32_t value, uint32_t pc);
  // After a live call. The debugger stops where a call that did not return
  // ended, with EIP at `where`: the fatal loop, the instruction that faulted,
  // or the address a fetch went to.
  void call_ended(const sim::CallResult& r, uint32_t where);

  uint32_t read_register(unsigned n) override;
  void write_register(unsigned n, uint32_t value) override;
  bool read_memory(uint32_t addr, uint8_t* out, uint32_t len) override;
  bool write_memory(uint32_t addr, const uint8_t* in, uint32_t len) override;
  bool watchable(uint32_t addr, uint32_t len) override;
  std::string describe(uint32_t pc) override { return image_.describe(pc); }

 private:
  // Memory the debugger may see without making an access of the call.
  bool plain_memory(uint32_t addr, uint32_t len, bool write) const;
  // Bytes of the configuration window, false outside it.
  bool window_bytes(uint32_t addr, uint8_t* out, uint32_t len) const;
  static void on_ram(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t, void* ud);

  const Image& image_;
  Ram& ram_;
  Processor* cpu_ = nullptr;
  sim::Machine* machine_ = nullptr;
  bool replay_ = false;
  std::vector<const Processor*> hooked_;  // the processors whose RAM accesses reach on_ram
  std::shared_ptr<GdbStub> stub_;
};

}  // namespace emu
