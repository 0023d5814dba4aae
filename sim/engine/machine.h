// The simulated machine one call runs against: configuration space (a
// register file, optionally with chip models layered on it), the processor's
// answers, the post port, and the trace of every hardware event.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/engine/register_file.h"
#include "sim/engine/trace.h"

namespace sim {

enum class Stop : uint8_t { kNone, kRet, kHlt, kSpin, kFault, kLimit };
const char* stop_name(Stop s);

struct CpuState {
  uint64_t apic_base_msr = 0;
  uint32_t apic_id = 0;
  std::array<uint32_t, 4> cpuid_b_1{};  // EAX EBX ECX EDX of leaf 0xB, sub-leaf 1
};

class Machine;

// One fault the machine injects into the current call, at the access with
// the given number (from 1): for fault-injection campaigns. A read answered
// all ones (the device dropped off the bus) or with one bit flipped and a
// lost write apply to configuration accesses; power loss stops the call
// before that access happens.
struct InjectedFault {
  enum Kind : uint8_t { kNone, kReadAllOnes, kReadBitFlip, kWriteLost, kPowerLoss };
  Kind kind = kNone;
  uint64_t at = 0;  // 0: never
  uint8_t bit = 0;  // kReadBitFlip: the bit of the value read
};

// Behaviour layered on the register file: the chip models of a platform.
class PlatformModel {
 public:
  virtual ~PlatformModel() = default;
  virtual uint32_t cfg_read(Machine& m, Bdf bdf, unsigned off, unsigned width) = 0;
  virtual void cfg_write(Machine& m, Bdf bdf, unsigned off, unsigned width, uint32_t value) = 0;
};

struct PortWrite {
  uint16_t port;
  uint8_t value;
};

// What the last accesses of a call were, kept whether or not the machine
// traces: the processor may only stop right after certain writes, and a
// checker must see them on an untraced call too.
struct CallTail {
  Event writes[2] = {};           // the last two configuration writes, latest first
  uint64_t write_at[2] = {0, 0};  // their access numbers, from 1; 0 for none
  uint64_t port_at = 0;           // the access number of the last port write
};

class Machine {
 public:
  static constexpr uint64_t kDefaultAccessLimit = 200000;

  Machine(uint32_t ecam_base, RegisterFile regs, CpuState cpu);

  // Hardware events, as the seam or the emulator delivers them. After a
  // fault or the access limit, stop() says so and the route ends the call.
  uint32_t load(uint32_t addr, unsigned width);
  void store(uint32_t addr, unsigned width, uint32_t value);
  void out8(uint16_t port, uint8_t value);
  uint64_t rdmsr(uint32_t msr);
  void wrmsr(uint32_t msr, uint64_t value);
  std::array<uint32_t, 4> cpuid(uint32_t leaf, uint32_t subleaf);
  void end(Stop how);  // kRet, kHlt or kSpin: the event that ends the trace
  void fault(std::string why);

  // Per call.
  void begin_call();
  Stop stop() const { return stop_; }
  bool stopped() const { return stop_ != Stop::kNone; }
  const std::string& fault_reason() const { return fault_; }
  uint64_t accesses() const { return accesses_; }
  void set_access_limit(uint64_t n) {
    access_limit_ = n;
    update_stop_at();
  }
  uint64_t access_limit() const { return access_limit_; }
  // Armed until disarmed, for every call; fault_fired() says whether the
  // current call met it.
  void inject(const InjectedFault& f) {
    injected_ = f;
    fired_ = false;
    update_stop_at();
  }
  void disarm() { inject({}); }
  bool fault_fired() const { return fired_; }
  void set_tracing(bool on) { tracing_ = on; }
  bool tracing() const { return tracing_; }
  const std::vector<Event>& events() const { return events_; }
  std::vector<Event> take_events() { return std::move(events_); }
  void clear_events() { events_.clear(); }
  const std::vector<PortWrite>& port_writes() const { return ports_; }
  const CallTail& tail() const { return tail_; }

  // Configuration space without events: what the platform holds.
  uint32_t peek_config(Bdf bdf, unsigned off, unsigned width);
  uint32_t ecam_base() const { return ecam_base_; }
  uint32_t apic_id_address() const;
  RegisterFile& regs() { return regs_; }
  const RegisterFile& regs() const { return regs_; }
  CpuState& cpu() { return cpu_; }
  PlatformModel* model() { return model_.get(); }
  void set_model(std::unique_ptr<PlatformModel> m) { model_ = std::move(m); }

 private:
  bool count_access();
  uint32_t injected_read(uint32_t v, unsigned width);
  // The first access that does not happen: past the limit, or the power loss.
  void update_stop_at() {
    stop_at_ = access_limit_ + 1;
    if (injected_.kind == InjectedFault::kPowerLoss && injected_.at && injected_.at < stop_at_) stop_at_ = injected_.at;
  }
  uint32_t config_read(Bdf bdf, unsigned off, unsigned width);
  void config_write(Bdf bdf, unsigned off, unsigned width, uint32_t value);
  bool decode_config(uint32_t addr, unsigned width, Bdf& bdf, unsigned& off);
  void record(const Event& e) {
    if (tracing_) events_.push_back(e);
  }

  uint32_t ecam_base_;
  RegisterFile regs_;
  CpuState cpu_;
  std::unique_ptr<PlatformModel> model_;

  Stop stop_ = Stop::kNone;
  std::string fault_;
  uint64_t accesses_ = 0;
  uint64_t access_limit_ = kDefaultAccessLimit;
  uint64_t stop_at_ = kDefaultAccessLimit + 1;
  bool tracing_ = true;
  std::vector<Event> events_;
  std::vector<PortWrite> ports_;
  CallTail tail_;
  InjectedFault injected_;
  bool fired_ = false;
};

}  // namespace sim
