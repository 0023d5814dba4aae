/*
 * Carries out the hardware accesses of one simulated call and decides when that call is over. An
 * access first checks that the machine is still running, then takes a number from count_access,
 * and only then touches state and records an event. Configuration accesses are decoded from a
 * physical address into function and offset, then go to the platform model if one is set,
 * otherwise to the register file. The first stop reason sticks: later accesses return filler
 * values and change nothing until begin_call resets the machine.
 */
#include "sim/engine/machine.h"

#include <cstdio>

#include "sim/base/hex.h"
#include "sim/engine/layout.h"

namespace sim {

namespace {

uint32_t all_ones(unsigned width) { return width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu; }

}  // namespace

// The "?" after the switch serves values outside the enumeration; the switch has no default label.
const char* stop_name(Stop s) {
  switch (s) {
    case Stop::kNone:
      return "running";
    case Stop::kRet:
      return "ret";
    case Stop::kHlt:
      return "hlt";
    case Stop::kSpin:
      return "spin";
    case Stop::kFault:
      return "fault";
    case Stop::kLimit:
      return "access limit";
  }
  return "?";
}

Machine::Machine(uint32_t ecam_base, RegisterFile regs, CpuState cpu)
    : ecam_base_(ecam_base), regs_(std::move(regs)), cpu_(cpu) {}

// Resets only what belongs to one call. Registers, processor state, the model, the access limit
// and an armed fault stay, so a second call starts from what the first one left behind.
void Machine::begin_call() {
  stop_ = Stop::kNone;
  fault_.clear();
  accesses_ = 0;
  events_.clear();
  ports_.clear();
  tail_ = {};
}

// Numbers the access and says whether it may happen. With a limit of 200000, stop_at_ is 200001:
// access 200000 goes through and the next one is refused. A power loss at 5 lets four accesses
// happen and stops the fifth, with stop reason kFault rather than kLimit.
bool Machine::count_access() {
  if (++accesses_ < stop_at_) return true;
  if (accesses_ == injected_.at && injected_.kind == InjectedFault::kPowerLoss) {
    fired_ = true;
    fault("power lost before hardware access " + std::to_string(accesses_));
  } else if (!stopped()) {
    stop_ = Stop::kLimit;
    fault_ = "more than " + std::to_string(access_limit_) + " hardware accesses in one call";
  }
  return false;
}

uint32_t Machine::injected_read(uint32_t v, unsigned width) {
  if (injected_.kind == InjectedFault::kReadAllOnes) {
    fired_ = true;
    return all_ones(width);
  }
  if (injected_.kind == InjectedFault::kReadBitFlip) {
    fired_ = true;
    // The bit wraps at the access width, so the flip always lands inside the value: bit 19 on a
    // 16-bit read flips bit 3.
    return v ^ (1u << (injected_.bit % (8 * width)));
  }
  return v;
}

void Machine::fault(std::string why) {
  // Keeps the first reason: a fault raised after the call has stopped must not replace what
  // stopped it.
  if (stopped()) return;
  stop_ = Stop::kFault;
  fault_ = std::move(why);
}

void Machine::end(Stop how) {
  if (stopped()) return;
  stop_ = how;
  record(Event{how == Stop::kRet ? Event::kRet : how == Stop::kHlt ? Event::kHlt : Event::kSpin});
}

// The base is page aligned, so the flag bits of the register are masked off: 0xFEE00900 gives
// 0xFEE00020. It is computed on each use because wrmsr can move the page during a call.
uint32_t Machine::apic_id_address() const { return (uint32_t(cpu_.apic_base_msr) & 0xFFFFF000u) + kApicIdOffset; }

bool Machine::decode_config(uint32_t addr, unsigned width, Bdf& bdf, unsigned& off) {
  // Unsigned subtraction wraps for addresses below the window, so the single comparison rejects
  // both sides. With the window at 0xE0000000, address 0xE0108004 gives 0x108004: function 0x108
  // (bus 1, device 1, function 0), offset 4.
  const uint32_t rel = addr - ecam_base_;
  if (rel >= kConfigWindowSize) return false;
  bdf = Bdf(rel >> 12);
  off = rel & 0xFFF;
  if (off & (width - 1)) {  // width is 1, 2 or 4
    fault("unaligned " + std::to_string(8 * width) + "-bit configuration access at " + hex0x(addr, 8));
    return false;
  }
  return true;
}

uint32_t Machine::config_read(Bdf bdf, unsigned off, unsigned width) {
  return model_ ? model_->cfg_read(*this, bdf, off, width) : regs_.read(bdf, off, width);
}

void Machine::config_write(Bdf bdf, unsigned off, unsigned width, uint32_t value) {
  if (model_)
    model_->cfg_write(*this, bdf, off, width, value);
  else
    regs_.write(bdf, off, width, value);
}

// Takes the same path as a real read, model included, but is not counted, traced or subject to an
// injected fault.
uint32_t Machine::peek_config(Bdf bdf, unsigned off, unsigned width) { return config_read(bdf, off, width); }

uint32_t Machine::load(uint32_t addr, unsigned width) {
  if (stopped() || !count_access()) return all_ones(width);
  Bdf bdf;
  unsigned off;
  if (decode_config(addr, width, bdf, off)) {
    uint32_t v = config_read(bdf, off, width);
    // The read has already reached the model or register file here; the fault changes only the
    // answer, and the trace shows the changed value the caller receives.
    if (accesses_ == injected_.at) [[unlikely]]
      v = injected_read(v, width);
    record(Event{Event::kCfgRead, uint8_t(8 * width), bdf, uint16_t(off), 0, 0, v});
    return v;
  }
  // decode_config returns false both outside the window and for an unaligned access; in the second
  // case it has already stopped the machine.
  if (stopped()) return all_ones(width);
  if (width == 4 && addr == apic_id_address()) {
    record(Event{Event::kMemRead, 32, 0, 0, addr, 0, cpu_.apic_id});
    return cpu_.apic_id;
  }
  fault(std::to_string(8 * width) + "-bit read of " + hex0x(addr, 8) +
        ", which is neither configuration space nor the local APIC ID register");
  return all_ones(width);
}

void Machine::store(uint32_t addr, unsigned width, uint32_t value) {
  if (stopped() || !count_access()) return;
  Bdf bdf;
  unsigned off;
  if (decode_config(addr, width, bdf, off)) {
    const Event e{Event::kCfgWrite, uint8_t(8 * width), bdf, uint16_t(off), 0, 0, value};
    // The tail is updated even when tracing is off, and before the write can be lost, so it holds
    // what the processor issued rather than what took effect.
    tail_.writes[1] = tail_.writes[0];
    tail_.write_at[1] = tail_.write_at[0];
    tail_.writes[0] = e;
    tail_.write_at[0] = accesses_;
    record(e);
    if (accesses_ == injected_.at && injected_.kind == InjectedFault::kWriteLost) [[unlikely]] {
      fired_ = true;
      return;
    }
    config_write(bdf, off, width, value);
    return;
  }
  if (stopped()) return;
  fault(std::to_string(8 * width) + "-bit write of " + hex0x(value, 8) + " to " + hex0x(addr, 8) +
        ", which is not configuration space");
}

void Machine::out8(uint16_t port, uint8_t value) {
  if (stopped() || !count_access()) return;
  ports_.push_back({port, value});
  tail_.port_at = accesses_;
  record(Event{Event::kOut, 8, 0, 0, port, 0, value});
}

uint64_t Machine::rdmsr(uint32_t msr) {
  if (stopped() || !count_access()) return 0;
  // Registers other than the APIC base read as zero, and wrmsr records writes to them without
  // storing the value.
  const uint64_t v = msr == kApicBaseMsr ? cpu_.apic_base_msr : 0;
  record(Event{Event::kRdMsr, 64, 0, 0, msr, 0, v});
  return v;
}

void Machine::wrmsr(uint32_t msr, uint64_t value) {
  if (stopped() || !count_access()) return;
  record(Event{Event::kWrMsr, 64, 0, 0, msr, 0, value});
  if (msr == kApicBaseMsr) cpu_.apic_base_msr = value;
}

std::array<uint32_t, 4> Machine::cpuid(uint32_t leaf, uint32_t subleaf) {
  if (stopped() || !count_access()) return {};
  std::array<uint32_t, 4> r{};
  if (leaf == 0xB && subleaf == 1) r = cpu_.cpuid_b_1;
  record(Event{Event::kCpuid, 32, 0, 0, leaf, subleaf, (uint64_t(r[1]) << 32) | r[0], (uint64_t(r[3]) << 32) | r[2]});
  return r;
}

}  // namespace sim
