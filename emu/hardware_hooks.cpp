#include "emu/hardware_hooks.h"

#include <stdexcept>

#include "sim/base/hex.h"
#include "sim/engine/machine.h"

namespace emu {

namespace {

constexpr uint64_t kNoAccess = ~uint64_t(0);

constexpr uint8_t kOpTwoByte = 0x0F, kOpRdmsr = 0x32, kOpWrmsr = 0x30;  // 0F 32, 0F 30
constexpr uint8_t kOpJmpShort = 0xEB, kJmpSelf = 0xFE;                  // EB FE: jmp .

uint32_t ones(unsigned size) { return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

}  // namespace

HardwareHooks::HardwareHooks(const Image& image, const Options& options, DebugHooks& debug, ImageProfile& profile)
    : img_(image), opt_(options), debug_(debug), profile_(profile), block_icount_(image.size(), 0) {
  if (const uint32_t base = image.absolute("SERIAL_UART_BASE"); base != 0) uart_ = Uart(uint16_t(base));
}

void HardwareHooks::install(Processor& p, bool stepping) {
  uc_engine* uc = p.uc();
  const Image& im = img_;
  uc_hook h;
  check(uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), this, 1, 0, UC_X86_INS_OUT),
        "hook port output");
  check(uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), this, 1, 0, UC_X86_INS_IN),
        "hook port input");
  check(uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_cpuid), this, 1, 0, UC_X86_INS_CPUID),
        "hook processor identification");
  check(uc_hook_add(uc, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_FETCH_PROT, reinterpret_cast<void*>(on_bad), this, 1, 0),
        "hook invalid accesses");
  check(uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(on_bad), this, im.base(),
                    uint64_t(im.base()) + im.size() - 1),
        "hook writes to the flash");
  // rdmsr, wrmsr and the endless loop have no instruction hook in this
  // emulator: hook their addresses. A hook only fires where an instruction
  // starts, so the same bytes inside another instruction or in data are inert.
  const auto& b = im.bytes();
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    const bool msr = b[i] == kOpTwoByte && (b[i + 1] == kOpRdmsr || b[i + 1] == kOpWrmsr);
    const bool loop = b[i] == kOpJmpShort && b[i + 1] == kJmpSelf;
    if (!msr && !loop) continue;
    const uint64_t a = im.base() + i;
    check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_special), this, a, a), "hook an instruction");
  }
  // After the hooks above: one that moves EIP past its instruction ends the
  // instruction before this hook sees it, so rdmsr and wrmsr stay out of
  // the exact count, as the image's figures have always been counted.
  if (stepping)
    check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_insn), this, 1, 0), "hook every instruction");
  else
    check(uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0), "hook blocks");
}

MapHooks HardwareHooks::map_hooks() { return {mmio_read, mmio_write, on_io_guard, this, on_block_guard, this}; }

void HardwareHooks::begin_run(Processor& p, sim::Machine& m, Span block, bool replay) {
  cpu_ = &p;
  m_ = &m;
  block_ = block;
  replay_ = replay;
  stopping_ = limit_hit_ = false;
  access_index_ = 0;
  next_input_ = 0;
  if (!replay_) {
    inputs_.clear();
    stop_access_ = kNoAccess;
    uart_.clear();
  }
  insns_ = 0;
  last_pc_ = stop_pc_ = halt_pc_ = 0;
  bad_ = {};
  whole_ = {};
  split_ = {};
}

// --- stopping ----------------------------------------------------------------

// Asks the emulator to stop once per run: the request holds until the run ends.
void HardwareHooks::halt() {
  if (stopping_) return;
  halt_pc_ = last_pc_;
  stopping_ = true;
  uc_emu_stop(cpu_->uc());
}

// Every event bound for the machine passes here first, in program order,
// in the live run and in its replay alike; false when it must not go on.
bool HardwareHooks::begin_event() {
  if (stopping_) return false;
  if (replay_ && access_index_ == stop_access_) {
    stop_pc_ = last_pc_;
    halt();
    return false;
  }
  ++access_index_;
  return true;
}

// Live run: the machine faulted or ran out of accesses on this event.
void HardwareHooks::end_event() {
  if (m_->stopped() && stop_access_ == kNoAccess) {
    stop_access_ = access_index_ - 1;
    halt();
  }
}

uint32_t HardwareHooks::take_input() {
  if (next_input_ < inputs_.size()) return inputs_[next_input_++];
  stop_pc_ = last_pc_;  // the replay went further than the live run
  halt();
  return 0xFFFFFFFFu;
}

void HardwareHooks::over_limit() {
  if (limit_hit_) return;
  limit_hit_ = true;
  stop_pc_ = last_pc_;
  halt();
}

// Runs a callback's body; an exception from the machine (a chip model, an
// allocation) ends the call as a fault of the machine instead.
template <class R, class Body>
R HardwareHooks::guarded(R fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& x) {
    callback_failed(x.what());
  } catch (...) {
    callback_failed("an unknown exception");
  }
  return fallback;
}

void HardwareHooks::callback_failed(const char* what) noexcept {
  if (!replay_) {
    try {
      m_->fault(std::string("the machine failed during the call: ") + what);
    } catch (...) {
    }
    if (stop_access_ == kNoAccess) stop_access_ = access_index_ ? access_index_ - 1 : 0;
  }
  halt();
}

// --- the configuration window and the local APIC page -------------------------

// The bytes of the whole access that fall into the piece at addr.
uint32_t HardwareHooks::piece_of_whole(uint64_t addr, unsigned size) const {
  uint32_t v = 0;
  for (unsigned i = 0; i < size; ++i) {
    const uint64_t a = addr + i;
    const uint32_t byte =
        a >= whole_.addr && a < whole_.addr + whole_.size ? (whole_.value >> (8 * (a - whole_.addr))) & 0xFF : 0xFF;
    v |= byte << (8 * i);
  }
  return v;
}

uint32_t HardwareHooks::machine_load(uint64_t addr, unsigned size) {
  if (size == 1 || size == 2 || size == 4) return m_->load(uint32_t(addr), size);
  m_->fault(std::to_string(8 * size) + "-bit read of " + sim::hex0x(addr, 8) + "; the platform has no such access");
  return ones(size);
}

void HardwareHooks::machine_store(uint64_t addr, unsigned size, uint64_t value) {
  if (size == 1 || size == 2 || size == 4)
    m_->store(uint32_t(addr), size, uint32_t(value));
  else
    m_->fault(std::to_string(8 * size) + "-bit write to " + sim::hex0x(addr, 8) + "; the platform has no such access");
}

uint64_t HardwareHooks::mmio_read(uc_engine*, uint64_t off, unsigned size, void* ud) {
  auto* io = static_cast<IoRange*>(ud);
  HardwareHooks& h = *static_cast<HardwareHooks*>(io->owner);
  return h.guarded(uint64_t(ones(size)), [&]() -> uint64_t {
    const uint64_t addr = io->span.begin + off;
    if (h.whole_.active) return h.piece_of_whole(addr, size);
    if (!h.begin_event()) return ones(size);
    if (h.replay_) return h.take_input();
    const uint32_t v = h.machine_load(addr, size);
    h.inputs_.push_back(v);
    h.end_event();
    if (h.debug_.attached()) h.debug_.memory_access(false, addr, size, v, h.last_pc_);
    return v;
  });
}

void HardwareHooks::mmio_write(uc_engine*, uint64_t off, unsigned size, uint64_t value, void* ud) {
  auto* io = static_cast<IoRange*>(ud);
  HardwareHooks& h = *static_cast<HardwareHooks*>(io->owner);
  h.guarded(0, [&] {
    if (h.whole_.active || !h.begin_event() || h.replay_) return 0;
    h.machine_store(io->span.begin + off, size, value);
    h.end_event();
    if (h.debug_.attached()) h.debug_.memory_access(true, io->span.begin + off, size, uint32_t(value), h.last_pc_);
    return 0;
  });
}

// An access that is not aligned to its own size reaches the I/O callbacks
// split into aligned pieces; the guard sees it whole, first. Such an
// access goes to the machine whole, as the native route makes it, and the
// pieces are served from it.
bool HardwareHooks::on_io_guard(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t value, void* ud) {
  HardwareHooks& h = *static_cast<HardwareHooks*>(static_cast<IoRange*>(ud)->owner);
  h.guarded(0, [&] {
    h.whole_.active = false;
    if (size <= 0 || addr % unsigned(size) == 0) return 0;
    h.whole_ = {true, addr, unsigned(size), 0xFFFFFFFFu};
    if (!h.begin_event()) return 0;
    if (type == UC_MEM_WRITE_PROT) {
      if (!h.replay_) h.machine_store(addr, unsigned(size), uint64_t(value));
    } else {
      h.whole_.value = h.replay_ ? h.take_input() : h.machine_load(addr, unsigned(size));
      if (!h.replay_) h.inputs_.push_back(h.whole_.value);
    }
    if (!h.replay_) h.end_event();
    return 0;
  });
  return true;  // the access goes on to the I/O callbacks
}

// --- the block's pages and invalid accesses -----------------------------------

// An access to the block's pages that is not all inside the block faults
// before anything else reaches the machine (the replay faults at the same
// instruction, to name it). The pieces of an access inside it pass.
bool HardwareHooks::on_block_guard(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t value, void* ud) {
  HardwareHooks& h = *static_cast<HardwareHooks*>(ud);
  const uint64_t end = addr + uint64_t(size);
  if (h.split_.pieces > 0 && addr >= h.split_.begin && end <= h.split_.end) {
    --h.split_.pieces;
    return true;
  }
  h.split_ = {};
  const bool write = type == UC_MEM_WRITE_PROT;
  if (addr >= h.block_.begin && end <= h.block_.end) {
    if (const uint64_t below = addr & ~uint64_t(size - 1); below != addr)
      h.split_ = write ? Split{addr, end, unsigned(size)} : Split{below, below + 2 * uint64_t(size), 2};
    return true;
  }
  if (!h.bad_.seen) h.bad_ = {true, write ? UC_MEM_WRITE : UC_MEM_READ, addr, size, value, h.last_pc_};
  return false;
}

bool HardwareHooks::on_bad(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t value, void* ud) {
  HardwareHooks& h = *static_cast<HardwareHooks*>(ud);
  if (!h.bad_.seen) h.bad_ = {true, type, addr, size, value, h.last_pc_};
  return false;
}

// --- ports, processor identification, the model-specific registers -----------

// A port access of the debug image's console code to its UART: no event
// of the module. The module's own accesses to those ports stay events.
// The processor's EIP is not kept per instruction inside a translated
// block, but the block runs from where it starts to a jump, a call or a
// return, so the function it starts in is the one making the access.
bool HardwareHooks::console_access(uint32_t port) {
  if (!uart_.decodes(port)) return false;
  const uint32_t pc = last_pc_;
  for (const auto& [at, inside] : console_pcs_)
    if (at == pc) return inside;
  const bool inside = img_.symbol_name(pc).rfind("linkinit::serial::", 0) == 0;
  console_pcs_.emplace_back(pc, inside);
  return inside;
}

void HardwareHooks::on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* ud) {
  HardwareHooks& h = *static_cast<HardwareHooks*>(ud);
  h.guarded(0, [&] {
    if (h.console_access(port)) {
      if (!h.replay_ && !h.stopping_) h.uart_.write(port, uint8_t(value));
      return 0;
    }
    if (!h.begin_event() || h.replay_) return 0;
    if (size == 1) {
      h.m_->out8(uint16_t(port), uint8_t(value));
      if (h.debug_.attached()) h.debug_.port_write(uint16_t(port), uint8_t(value), h.last_pc_);
    } else {
      h.m_->fault(std::to_string(8 * size) + "-bit output to port " + sim::hex0x(port & 0xFFFF, 4) +
                  "; the platform has byte output only");
    }
    h.end_event();
    return 0;
  });
}

uint32_t HardwareHooks::on_in(uc_engine*, uint32_t port, int size, void* ud) {
  HardwareHooks& h = *static_cast<HardwareHooks*>(ud);
  return h.guarded(ones(unsigned(size)), [&]() -> uint32_t {
    if (h.console_access(port)) return h.uart_.read(port);
    if (!h.begin_event() || h.replay_) return ones(unsigned(size));
    h.m_->fault(std::to_string(8 * size) + "-bit input from port " + sim::hex0x(port & 0xFFFF, 4) +
                "; the module has no port input");
    h.end_event();
    return ones(unsigned(size));
  });
}

int HardwareHooks::on_cpuid(uc_engine*, void* ud) {
  HardwareHooks& h = *static_cast<HardwareHooks*>(ud);
  return h.guarded(1, [&]() -> int {
    Processor& cpu = *h.cpu_;
    const uint32_t leaf = cpu.reg(UC_X86_REG_EAX), sub = cpu.reg(UC_X86_REG_ECX);
    uint32_t r[4] = {0, 0, 0, 0};
    if (h.begin_event()) {
      if (h.replay_) {
        for (uint32_t& x : r) x = h.take_input();
      } else {
        const auto a = h.m_->cpuid(leaf, sub);
        for (int i = 0; i < 4; ++i) h.inputs_.push_back(r[i] = a[i]);
        h.end_event();
      }
    }
    cpu.set_reg(UC_X86_REG_EAX, r[0]);
    cpu.set_reg(UC_X86_REG_EBX, r[1]);
    cpu.set_reg(UC_X86_REG_ECX, r[2]);
    cpu.set_reg(UC_X86_REG_EDX, r[3]);
    return 1;  // handled: skip the emulator's own answer
  });
}

void HardwareHooks::on_special(uc_engine*, uint64_t addr, uint32_t, void* ud) {
  HardwareHooks& h = *static_cast<HardwareHooks*>(ud);
  h.guarded(0, [&] {
    Processor& cpu = *h.cpu_;
    h.last_pc_ = uint32_t(addr);  // this hook may run before the per-instruction one
    const uint8_t* p = &h.img_.bytes()[addr - h.img_.base()];
    if (p[0] == kOpJmpShort) {
      if (h.stopping_) return 0;
      // The loop is reached (the per-instruction hook does not see it: the call ends here).
      if (h.opt_.profile && !h.replay_) h.profile_.count(addr);
      if (!h.replay_) h.m_->end(sim::Stop::kSpin);
      h.stop_pc_ = uint32_t(addr);
      h.halt();
      return 0;
    }
    const uint32_t msr = cpu.reg(UC_X86_REG_ECX);
    if (p[1] == kOpRdmsr) {
      uint32_t lo = 0, hi = 0;
      if (h.begin_event()) {
        if (h.replay_) {
          lo = h.take_input();
          hi = h.take_input();
        } else {
          const uint64_t v = h.m_->rdmsr(msr);
          h.inputs_.push_back(lo = uint32_t(v));
          h.inputs_.push_back(hi = uint32_t(v >> 32));
          h.end_event();
        }
      }
      cpu.set_reg(UC_X86_REG_EAX, lo);
      cpu.set_reg(UC_X86_REG_EDX, hi);
    } else if (h.begin_event() && !h.replay_) {
      h.m_->wrmsr(msr, (uint64_t(cpu.reg(UC_X86_REG_EDX)) << 32) | cpu.reg(UC_X86_REG_EAX));
      h.end_event();
    }
    cpu.set_reg(UC_X86_REG_EIP, uint32_t(addr + 2));  // past the instruction
    return 0;
  });
}

// --- counting ------------------------------------------------------------------

void HardwareHooks::on_block(uc_engine* uc, uint64_t addr, uint32_t, void* ud) {
  HardwareHooks& h = *static_cast<HardwareHooks*>(ud);
  uint16_t& n = h.block_icount_[addr - h.img_.base()];  // blocks start in the flash only
  if (n == 0) {
    uc_tb tb{};
    uc_ctl_request_cache(uc, addr, &tb);
    n = tb.icount;
  }
  h.last_pc_ = uint32_t(addr);
  h.insns_ += n;
  if (h.insns_ > h.opt_.instruction_limit) h.over_limit();
}

void HardwareHooks::on_insn(uc_engine*, uint64_t addr, uint32_t, void* ud) {
  HardwareHooks& h = *static_cast<HardwareHooks*>(ud);
  h.last_pc_ = uint32_t(addr);
  if (h.debug_.attached() && !h.replay_ && !h.stopping_ &&
      h.debug_.at_instruction(uint32_t(addr)) == GdbStub::Verdict::kKill) {
    h.m_->fault("the debugger killed the call");
    if (h.stop_access_ == kNoAccess) h.stop_access_ = h.access_index_;
    h.halt();
  }
  if (h.opt_.profile && !h.replay_) h.profile_.count(addr);
  if (++h.insns_ > h.opt_.instruction_limit) h.over_limit();
}

}  // namespace emu
