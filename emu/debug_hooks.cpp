/*
 * Passes the events of a run to the attached GdbStub and answers its register and memory requests
 * from the processor, RAM and machine that begin_run noted. begin_run must therefore come first in
 * each run. The event hooks use the stub without a null check, so they may be called only while
 * one is attached. Reads reach the configuration window, the stack, the block's pages and the
 * flash; writes reach only the stack and the block's pages.
 */
#include "emu/debug_hooks.h"

#include <algorithm>

#include "sim/engine/layout.h"
#include "sim/engine/machine.h"
#include "sim/engine/native.h"

namespace emu {

namespace {

// Indexed by the debugger's register number, in GDB's i386 order: 0 is EAX, 8 is EIP, 15 is GS.
// Another order would show and change the wrong registers.
constexpr int kGdbRegisters[DebugTarget::kRegisters] = {
    UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,    UC_X86_REG_ESP, UC_X86_REG_EBP,
    UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EIP, UC_X86_REG_EFLAGS, UC_X86_REG_CS,  UC_X86_REG_SS,
    UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_FS,  UC_X86_REG_GS};

}  // namespace

// The describer is set first, because the move leaves stub null.
void DebugHooks::attach(std::shared_ptr<GdbStub> stub) {
  if (stub) stub->set_describer(this);
  stub_ = std::move(stub);
}

// A processor is hooked once and remembered, since a second hook would report each access twice.
// The pointers and the replay flag are updated even when no hook is added.
void DebugHooks::begin_run(Processor& cpu, sim::Machine& machine, bool replay) {
  cpu_ = &cpu;
  machine_ = &machine;
  replay_ = replay;
  if (!stub_ || std::find(hooked_.begin(), hooked_.end(), &cpu) != hooked_.end()) return;
  // Every load and store below the flash: the stack and the block's pages
  // wherever a machine puts them (the I/O ranges there are not watchable).
  uc_hook h;
  check(uc_hook_add(cpu.uc(), &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_ram), this, 0,
                    uint64_t(image_.base()) - 1),
        "hook the RAM for watchpoints");
  hooked_.push_back(&cpu);
}

// The hook stays on the processor after a detach and during replays, so both are tested at each
// access.
void DebugHooks::on_ram(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t, void* ud) {
  auto& d = *static_cast<DebugHooks*>(ud);
  if (d.replay_ || !d.stub_ || !d.stub_->watching()) return;
  d.stub_->on_ram_access(type == UC_MEM_WRITE, uint32_t(addr), unsigned(size));
}

bool DebugHooks::watchable(uint32_t addr, uint32_t len) {
  // The end is computed in 64 bits so that it cannot wrap: 8 bytes at 0xFFFFFFFC end at
  // 0x100000004, not at 4.
  const uint64_t end = uint64_t(addr) + len;
  auto inside = [&](uint64_t b, uint64_t e) { return addr >= b && end <= e; };
  return inside(sim::kStackBase, uint64_t(sim::kStackBase) + sim::kStackSize) ||
         (!ram_.block.empty() && inside(ram_.block_base, ram_.block_base + ram_.block.size()));
}

GdbStub::Verdict DebugHooks::at_instruction(uint32_t pc) { return stub_->at_instruction(*this, pc); }

void DebugHooks::port_write(uint16_t port, uint8_t value, uint32_t pc) { stub_->on_port_write(port, value, pc); }

void DebugHooks::memory_access(bool write, uint64_t addr, unsigned size, uint32_t value, uint32_t pc) {
  // The subtraction is unsigned, so an address below the window becomes a large offset and the one
  // comparison tests both bounds.
  const uint32_t reg = uint32_t(addr - machine_->ecam_base());
  if (reg < sim::kConfigWindowSize) stub_->on_config_access(write, reg, size, value, addr, pc);
}

void DebugHooks::call_ended(const sim::CallResult& r, uint32_t where) {
  using End = GdbStub::End;
  switch (r.stop) {
    case sim::Stop::kRet:
      stub_->call_ended(*this, End::kReturn, {});
      return;
    case sim::Stop::kSpin:
      // EIP is moved before the stub hears of the end, so a debugger that then reads the registers
      // sees the place the message names.
      cpu_->set_reg(UC_X86_REG_EIP, where);
      stub_->call_ended(*this, End::kHalt, "the call ended in its fatal loop at " + image_.describe(where));
      return;
    case sim::Stop::kHlt:
      // EIP is already past the HLT here, so the text names the instruction after it.
      stub_->call_ended(*this, End::kHalt, "the call halted before " + image_.describe(cpu_->reg(UC_X86_REG_EIP)));
      return;
    default:
      cpu_->set_reg(UC_X86_REG_EIP, where);
      stub_->call_ended(*this, r.stop == sim::Stop::kLimit ? End::kLimit : End::kFault, r.fault);
      return;
  }
}

// A number out of range, or a read before the first run, gives 0; write_register ignores the same
// cases.
uint32_t DebugHooks::read_register(unsigned n) { return n < kRegisters && cpu_ ? cpu_->reg(kGdbRegisters[n]) : 0; }

void DebugHooks::write_register(unsigned n, uint32_t value) {
  if (n < kRegisters && cpu_) cpu_->set_reg(kGdbRegisters[n], value);
}

// The whole range must lie in one region; one that crosses the end of the stack is refused, not
// cut short. The flash counts only for reads.
bool DebugHooks::plain_memory(uint32_t addr, uint32_t len, bool write) const {
  const uint64_t end = uint64_t(addr) + len;
  auto inside = [&](uint64_t b, uint64_t e) { return addr >= b && end <= e; };
  if (inside(sim::kStackBase, uint64_t(sim::kStackBase) + sim::kStackSize)) return true;
  if (!ram_.block.empty() && inside(ram_.block_base, ram_.block_base + ram_.block.size())) return true;
  return !write && inside(image_.base(), kFourGiB);
}

// What the platform holds, read as the machine answers the call (the chip
// models' read side has no effect) but without an event, a count or a stop
// condition: no access of the call.
bool DebugHooks::window_bytes(uint32_t addr, uint8_t* out, uint32_t len) const {
  if (!machine_ || image_.contains(addr)) return false;
  const uint32_t at = addr - machine_->ecam_base();  // the window wraps at 4 GiB, as the decoder does
  if (at >= sim::kConfigWindowSize || uint64_t(at) + len > sim::kConfigWindowSize) return false;
  for (uint32_t i = 0; i < len; ++i) {
    // Each byte is cut out of its aligned dword: offset 0x1006 gives function 0x001, register
    // 0x004 and a shift of 16.
    const uint32_t reg = at + i;
    out[i] = uint8_t(machine_->peek_config(sim::Bdf(reg >> 12), reg & 0xFFC, 4) >> (8 * (reg & 3)));
  }
  return true;
}

// The window is tried first because plain_memory does not cover it.
bool DebugHooks::read_memory(uint32_t addr, uint8_t* out, uint32_t len) {
  if (window_bytes(addr, out, len)) return true;
  if (!plain_memory(addr, len, false)) return false;
  if (const uint8_t* p = ram_.bytes(addr, len)) {
    std::copy_n(p, len, out);
    return true;
  }
  // The flash, which nothing writes; nothing is mapped above it.
  if (uint64_t(addr) + len > uint64_t(image_.base()) + image_.bytes().size()) return false;
  std::copy_n(image_.bytes().begin() + (addr - image_.base()), len, out);
  return true;
}

// Nothing is written unless the whole range is accepted, so a false return means memory is
// unchanged.
bool DebugHooks::write_memory(uint32_t addr, const uint8_t* in, uint32_t len) {
  if (!plain_memory(addr, len, true)) return false;
  uint8_t* p = ram_.bytes(addr, len);
  if (p) std::copy_n(in, len, p);
  return p != nullptr;
}

}  // namespace emu
