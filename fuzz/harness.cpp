/*
 * Turns a byte string into one platform and one call of the module, and a platform back into such
 * a byte string. decode reads a fixed header (flags, block bytes, processor values, function
 * masks, agent options); the bytes after it are register values, handed out in the order in which
 * the call first touches registers. call runs the decoded input on a machine kept per thread, with
 * LazyRegisters as its configuration space. input_for writes the same layout, so its field order
 * and decode's must change together. fuzz_one checks the memory contract first and builds the full
 * Run, with its Scenario, only when that check fails.
 */
#include "fuzz/harness.h"

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/records.h"
#include "sim/base/hex.h"
#include "sim/input/host_fields.h"
#include "sim/report/contract.h"

namespace fuzz {

namespace {

using linkinit::HostBlock;

// The order of the devices here and in kHubDevices is part of the input format: it decides which
// mask byte belongs to which device.
constexpr uint8_t kSocketDevices[] = {0, 2, 3};
constexpr uint8_t kHubDevices[] = {13, 14, 16, 17, 20, 22};
// One mask byte per device of an agent: 2 * 3 for the sockets plus 2 * 6 for the hubs gives 18.
// sizeof counts devices only because the elements are single bytes.
constexpr unsigned kMaskCount = 2 * sizeof kSocketDevices + 2 * sizeof kHubDevices;
constexpr sim::Bdf kHub0Id = sim::make_bdf(0, 20, 0);
constexpr unsigned kSecondHubBus = 0x160;  // and its limit at 0x161
// Where the block may sit beside the configuration window at 0xE0000000,
// the stack at 0xF0000 and the APIC page at 0xFEE00000: odd, low, and flush
// against each of them and against the flash at the top of the 4 GiB space, so that no address computed from
// a record wraps or strays unnoticed.
constexpr uint32_t kBlockPlacements[8] = {
    sim::kDefaultBlockAddress,
    0x00000001,
    sim::kStackBase - sim::kHostBlockSize,
    sim::kStackBase + sim::kStackSize,
    kEcamBase - sim::kHostBlockSize,
    kEcamBase + sim::kConfigWindowSize,
    uint32_t(kApicBase) - sim::kHostBlockSize,
    sim::kFlashBase - sim::kHostBlockSize,
};

// Bits 8..11 of the APIC base register (bootstrap processor, x2APIC mode,
// global enable) come from the input's flags.
constexpr unsigned kApicFlagsShift = 8;

// Option and output bytes the input gives, as (offset, count) runs of the block.
constexpr struct {
  unsigned at, count;
} kHostRuns[] = {
    {offsetof(HostBlock, top_bus), offsetof(HostBlock, reserved_011) - offsetof(HostBlock, top_bus)},
    {offsetof(HostBlock, post_port_override), 1},
    {offsetof(HostBlock, post_port), 2},
    {offsetof(HostBlock, result_flags), 4},
    {offsetof(HostBlock, reset_kind), 1},
    {offsetof(HostBlock, rate_result), 1},
    {offsetof(HostBlock, rate_index), 1},
};

// Reads the input front to back. Past its end it yields zeros instead of failing, so an input of
// any length, even an empty one, decodes to a complete platform.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> d) : d_(d) {}
  // The position advances even past the end, so it can exceed the size; rest() therefore compares
  // before it calls subspan, which must not be given an offset beyond the span.
  uint8_t u8() { return pos_ < d_.size() ? d_[pos_++] : (pos_++, 0); }
  // Little-endian: the bytes 78 56 34 12 give 0x12345678. input_for writes its dwords in the same
  // order.
  uint32_t u32() {
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
    return v;
  }
  void bytes(uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = u8();
  }
  std::span<const uint8_t> rest() const { return pos_ < d_.size() ? d_.subspan(pos_) : std::span<const uint8_t>(); }

 private:
  std::span<const uint8_t> d_;
  size_t pos_ = 0;
};

// The bus of agent k (socket 0, socket 1, hub 0, hub 1) and its devices.
uint8_t agent_bus(unsigned k, uint8_t top_bus, uint8_t second_hub_bus) {
  // The sockets count down from top_bus: 0xFF gives 0xFF and 0xFE, and a top_bus of 0 wraps to
  // 0xFF for socket 1. The second hub's bus comes from the input and may coincide with another
  // agent's bus; their masks then add up on the shared devices.
  return k < 2 ? uint8_t(top_bus - k) : k == 2 ? 0 : second_hub_bus;
}
std::span<const uint8_t> agent_devices(unsigned k) {
  return k < 2 ? std::span<const uint8_t>(kSocketDevices) : std::span<const uint8_t>(kHubDevices);
}

// What the header says; a Scenario is made of it only when one is asked for,
// since each register file costs a table of every possible function.
struct Decoded {
  uint32_t address = sim::kDefaultBlockAddress;
  // Parentheses rather than braces, so that this is a size and a fill value, not a list of two
  // bytes.
  std::vector<uint8_t> block = std::vector<uint8_t>(sim::kHostBlockSize, 0);
  sim::CpuState cpu;
  std::vector<sim::Bdf> functions;     // that exist, all zero at first
  uint32_t second_hub_pair = 0;        // the dword at 00:14.0+160 when that function exists
  // A view into the caller's input, not a copy: the input must stay alive and unmoved for as long
  // as these values are read.
  std::span<const uint8_t> registers;  // the register values

  // The reference points into block's storage and is void once block is resized or moved from.
  HostBlock& host() { return *reinterpret_cast<HostBlock*>(block.data()); }
};

// Builds the call's starting state from the header. Bytes of the block that neither the input nor
// a fixed value fills stay 0.
Decoded decode(std::span<const uint8_t> data) {
  Reader in(data);
  Decoded d;
  uint8_t* b = d.block.data();
  const uint8_t flags = in.u8();
  for (const auto& run : kHostRuns) in.bytes(b + run.at, run.count);
  // The window's base is not the input's to choose: call builds its machine with the same
  // kEcamBase.
  d.host().ecam_base = kEcamBase;
  std::memset(&d.host().context, kContextGarbage, sizeof d.host().context);
  // The low four flag bits become bits 8..11 and the next three pick the placement; bit 7 is
  // ignored. Flags 0x29 sets bits 8 and 11 (0x900) and takes placement 2, the block directly below
  // the stack.
  d.cpu.apic_base_msr = kApicBase | uint32_t(flags & 0xF) << kApicFlagsShift;
  d.address = kBlockPlacements[(flags >> 4) & 7];
  d.cpu.apic_id = in.u32();
  d.cpu.cpuid_b_1 = {in.u32(), 0, 0, 0};
  uint8_t masks[kMaskCount];
  in.bytes(masks, sizeof masks);
  // Bytes 0 and 1 of the dword at 0x160. The low one also serves as the second hub's bus below, so
  // the masks and the register agree on where that hub is.
  const uint8_t pair_lo = in.u8(), pair_hi = in.u8();
  d.second_hub_pair = pair_lo | uint32_t(pair_hi) << 8;
  in.bytes(reinterpret_cast<uint8_t*>(d.host().agent_options), sizeof d.host().agent_options);
  // Reserved bytes stay 0, as a scenario file can only give them.
  for (linkinit::AgentOptions& a : d.host().agent_options) std::memset(a.reserved_ac, 0, sizeof a.reserved_ac);
  d.registers = in.rest();

  // The masks are applied only now because the bus numbers need top_bus and pair_lo, read at
  // different places of the header. m walks the masks in the order in which input_for writes them.
  unsigned m = 0;
  for (unsigned k = 0; k < linkinit::kAgentCount; ++k)
    for (uint8_t dev : agent_devices(k)) {
      const uint8_t bus = agent_bus(k, d.host().top_bus, pair_lo);
      for (unsigned fn = 0; fn < 8; ++fn)
        if (masks[m] & (1u << fn)) d.functions.push_back(sim::make_bdf(bus, dev, fn));
      ++m;
    }
  return d;
}

// Costs a full register table, so only run_input calls it, for the Scenario it returns.
sim::RegisterFile present_functions(const Decoded& d) {
  sim::RegisterFile regs;
  for (sim::Bdf bdf : d.functions) regs.define(bdf);
  return regs;
}

// Configuration space whose registers come into being at their first access:
// each dword of an existing function takes its value from the source then,
// unless it is first written whole, when no earlier value can be seen. It
// keeps only the dwords touched, so an input costs no 4 KiB pages.
class LazyRegisters : public sim::PlatformModel {
 public:
  using Source = std::function<uint32_t(sim::Bdf, unsigned off)>;
  struct Dword {
    sim::Bdf bdf;
    uint16_t off;
    uint32_t value;
  };

  // Setting a bit twice is harmless, so functions may hold duplicates, as when the second hub's
  // bus is 0.
  LazyRegisters(const std::vector<sim::Bdf>& functions, Source source) : source_(std::move(source)) {
    for (sim::Bdf bdf : functions) present_.set(bdf);
  }

  // Fixes a dword before the call, so that its first access takes nothing from the source. It is
  // still recorded among the first values; for an absent function nothing happens.
  void preset(sim::Bdf bdf, unsigned off, uint32_t value) {
    if (!present_.test(bdf)) return;
    dwords_.emplace(key(bdf, off), value);
    first_.push_back({bdf, uint16_t(off), value});
  }
  uint32_t cfg_read(sim::Machine&, sim::Bdf bdf, unsigned off, unsigned width) override {
    // An absent function reads as all ones, as on PCI, and uses up no register value.
    if (!present_.test(bdf)) return width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
    const uint32_t v = touch(bdf, off, false) >> (8 * (off & 3));
    // Width 4 is kept apart because a shift of 1u by 32 bits is undefined.
    return width == 4 ? v : v & ((1u << (8 * width)) - 1);
  }
  void cfg_write(sim::Machine&, sim::Bdf bdf, unsigned off, unsigned width, uint32_t value) override {
    if (!present_.test(bdf)) return;
    // A narrower write needs the dword's other bytes, so it draws a value from the source first.
    // Writing 0x5A as one byte at offset 0xD1 gives shift 8 and mask 0xFF00 and leaves the other
    // 24 bits alone.
    uint32_t& v = touch(bdf, off, width == 4);
    const unsigned shift = 8 * (off & 3);
    const uint32_t mask = (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << shift;
    v = (v & ~mask) | ((value << shift) & mask);
  }
  const std::vector<Dword>& first_values() const { return first_; }

 private:
  // Function number above a ten-bit dword index: offsets 0x160 to 0x163 all give index 0x58 and so
  // share one entry.
  static uint32_t key(sim::Bdf bdf, unsigned off) { return uint32_t(bdf) << 10 | (off & 0xFFF) >> 2; }
  uint32_t& touch(sim::Bdf bdf, unsigned off, bool whole_write) {
    const auto [it, fresh] = dwords_.try_emplace(key(bdf, off), 0);
    if (fresh) {
      const unsigned dword = off & 0xFFC;
      // A dword first written whole is recorded as 0 and takes no bytes from the input. Changing
      // that would shift the values of the registers touched after it and alter what existing
      // inputs mean.
      it->second = whole_write ? 0 : source_(bdf, dword);
      first_.push_back({bdf, uint16_t(dword), it->second});
    }
    return it->second;
  }

  Source source_;
  std::bitset<1u << 16> present_;
  std::unordered_map<uint32_t, uint32_t> dwords_;
  std::vector<Dword> first_;
};

struct Call {
  sim::CallResult result;
  std::vector<LazyRegisters::Dword> first;
};

Call call(const Decoded& d, LazyRegisters::Source source, sim::Route& route) {
  // One machine per thread: its register file stays empty, the model holds
  // the input's registers, and begin_call clears what a call leaves.
  thread_local sim::Machine m(kEcamBase, sim::RegisterFile(), sim::CpuState());
  // The machine outlives the call, so the processor state of the previous input has to be
  // replaced.
  m.cpu() = d.cpu;
  auto model = std::make_unique<LazyRegisters>(d.functions, std::move(source));
  LazyRegisters* lazy = model.get();
  // Must come before the call: once the module has touched this dword, its value would have been
  // drawn from the source.
  lazy->preset(kHub0Id, kSecondHubBus, d.second_hub_pair);
  m.set_model(std::move(model));
  m.set_access_limit(sim::kCallAccessBudget + 1);
  Call c;
  c.result = route.call(m, d.address, d.block);
  // Copied while the model is still attached, since lazy does not own it.
  c.first = lazy->first_values();
  // The source may refer to locals of the caller, as call_input's does to its Reader, so the
  // thread's machine must not keep the model after this call.
  m.set_model(nullptr);
  return c;
}

// Leaves out fields that are 0.
void toml_fields(std::string& out, const uint8_t* record, std::span<const sim::FieldDesc> fields) {
  for (const sim::FieldDesc& f : fields)
    if (const uint64_t v = sim::get_field(record, f)) out += std::string(f.name) + " = " + sim::hex0x(v) + "\n";
}

// Writes all three pairs as soon as one is non-zero, because a pair is known by its position: a
// value in the second alone still needs the zero pair before it.
void toml_pairs(std::string& out, const char* name, const linkinit::ParamPair (&p)[3]) {
  bool any = false;
  for (const auto& pair : p) any |= pair.enable || pair.value;
  if (!any) return;
  out += std::string(name) + " = [";
  for (unsigned i = 0; i < 3; ++i)
    out += (i ? ", [" : "[") + sim::hex0x(p[i].enable) + ", " + sim::hex0x(p[i].value) + "]";
  out += "]\n";
}

Call call_input(const Decoded& d, sim::Route& route) {
  Reader values(d.registers);
  return call(
      d, [&values](sim::Bdf, unsigned) { return values.u32(); }, route);
}

}  // namespace

Run run_input(std::span<const uint8_t> data, sim::Route& route) {
  Decoded d = decode(data);
  Call c = call_input(d, route);
  Run r;
  // Checked before the moves below, which empty d.block and c.result.
  r.violations = sim::contract_violations(d.address, d.block, c.result);
  r.result = std::move(c.result);
  r.scenario.source = "fuzz input";
  r.scenario.address = d.address;
  r.scenario.block = std::move(d.block);
  r.scenario.cpu = d.cpu;
  r.scenario.regs = present_functions(d);
  // These are the values before the call, not what the module left behind: the Scenario describes
  // the platform at the start.
  for (const auto& w : c.first) r.scenario.regs.set32(w.bdf, w.off, w.value);
  return r;
}

// Writes the header from the block and the machine, then runs the module once on that header to
// learn which register values it asks for, and in which order.
std::vector<uint8_t> input_for(std::span<const uint8_t> block, sim::Machine& source, uint32_t address) {
  // A function may be answered by a chip model without being in the register file, so one whose
  // first dword is not all ones counts as well.
  auto exists = [&](sim::Bdf bdf) { return source.regs().exists(bdf) || source.peek_config(bdf, 0, 4) != 0xFFFFFFFFu; };
  const auto& h = *reinterpret_cast<const HostBlock*>(block.data());
  std::vector<uint8_t> in;
  // The processor's answers as the machine gives them: chip models may set them.
  const sim::CpuState& cpu = source.cpu();
  // An address outside the table falls back to placement 0, the default address.
  uint8_t placement = 0;
  for (uint8_t i = 0; i < 8; ++i)
    if (kBlockPlacements[i] == address) placement = i;
  in.push_back(uint8_t((cpu.apic_base_msr >> kApicFlagsShift) & 0xF) | uint8_t(placement << 4));
  for (const auto& run : kHostRuns) in.insert(in.end(), block.data() + run.at, block.data() + run.at + run.count);
  for (uint32_t v : {cpu.apic_id, cpu.cpuid_b_1[0]})
    for (unsigned i = 0; i < 4; ++i) in.push_back(uint8_t(v >> (8 * i)));
  // With hub 0's function absent the pair reads as 0xFF, which places the second hub on bus 0xFF
  // here and in decode alike.
  const uint8_t pair_lo = exists(kHub0Id) ? uint8_t(source.peek_config(kHub0Id, kSecondHubBus, 1)) : 0xFF;
  const uint8_t pair_hi = exists(kHub0Id) ? uint8_t(source.peek_config(kHub0Id, kSecondHubBus + 1, 1)) : 0xFF;
  for (unsigned k = 0; k < linkinit::kAgentCount; ++k)
    for (uint8_t dev : agent_devices(k)) {
      uint8_t mask = 0;
      for (unsigned fn = 0; fn < 8; ++fn)
        if (exists(sim::make_bdf(agent_bus(k, h.top_bus, pair_lo), dev, fn))) mask |= uint8_t(1u << fn);
      in.push_back(mask);
    }
  in.push_back(pair_lo);
  in.push_back(pair_hi);
  const auto* options = reinterpret_cast<const uint8_t*>(h.agent_options);
  in.insert(in.end(), options, options + sizeof h.agent_options);

  // The header is complete here and the register values are still missing; decoding it gives the
  // call the same functions and block that the finished input will.
  const Decoded d = decode(in);
  std::vector<uint8_t> values;
  sim::NativeRoute route;
  call(
      d,
      [&](sim::Bdf bdf, unsigned off) {
        // Called once per dword that needs a value, in order of first touch, which is the order in
        // which call_input later reads them back.
        const uint32_t v = source.peek_config(bdf, off, 4);
        for (unsigned i = 0; i < 4; ++i) values.push_back(uint8_t(v >> (8 * i)));
        return v;
      },
      route);
  in.insert(in.end(), values.begin(), values.end());
  return in;
}

std::vector<uint8_t> input_for(const sim::Scenario& s) {
  sim::Machine source = sim::make_machine(s);
  return input_for(s.block, source, s.address);
}

// Keys belong to the table header last written, so a table's own fields have to come before the
// headers nested in it. Headers are written even when all their fields are 0, which keeps agents,
// links and rates in position.
std::string scenario_toml(const sim::Scenario& s) {
  const HostBlock& h = s.host();
  const auto* b = s.block.data();
  std::string out = "[host]\naddress = " + sim::hex0x(s.address) + "\n";
  toml_fields(out, b, sim::host_fields());
  for (const linkinit::AgentOptions& a : h.agent_options) {
    out += "\n[[host.agent]]\n";
    toml_fields(out, reinterpret_cast<const uint8_t*>(&a), sim::agent_fields());
    for (const linkinit::LinkOptions& l : a.link_options) {
      out += "[[host.agent.link]]\n";
      toml_fields(out, reinterpret_cast<const uint8_t*>(&l), sim::link_fields());
      for (const linkinit::RateOptions& r : l.rate_options) {
        out += "[[host.agent.link.rate]]\n";
        toml_fields(out, reinterpret_cast<const uint8_t*>(&r), sim::rate_fields());
        toml_pairs(out, "param_x", r.param_x);
        toml_pairs(out, "param_y", r.param_y);
        toml_pairs(out, "param_z", r.param_z);
      }
    }
  }
  out += "\n[cpu]\napic_base_msr = " + sim::hex0x(s.cpu.apic_base_msr) + "\napic_id = " + sim::hex0x(s.cpu.apic_id) +
         "\ncpuid_b_1 = [" + sim::hex0x(s.cpu.cpuid_b_1[0]) + ", " + sim::hex0x(s.cpu.cpuid_b_1[1]) + ", " +
         sim::hex0x(s.cpu.cpuid_b_1[2]) + ", " + sim::hex0x(s.cpu.cpuid_b_1[3]) + "]\n\n[regs]\n";
  // Every function the platform has, by one key at least; zero dwords are implied.
  for (sim::Bdf bdf : s.regs.functions()) {
    bool any = false;
    for (unsigned off = 0; off < sim::RegisterFile::kFunctionSize; off += 4) {
      const uint32_t v = s.regs.read32(bdf, off);
      const bool last = off + 4 == sim::RegisterFile::kFunctionSize;
      // A zero dword is skipped unless it is the function's last and nothing has been written for
      // the function yet.
      if (v == 0 && (any || !last)) continue;
      // An all-zero function at 00:14.0 thus ends up with the single key 00:14.0+000 and the value
      // 0. A key takes 11 characters and its terminator.
      char key[16];
      std::snprintf(key, sizeof key, "%02x:%02x.%x+%03x", sim::bdf_bus(bdf), sim::bdf_dev(bdf), sim::bdf_fn(bdf),
                    v == 0 ? 0 : off);
      out += "\"" + std::string(key) + "\" = " + sim::hex0x(v) + "\n";
      any = true;
    }
  }
  return out;
}

Run run_input(std::span<const uint8_t> data) {
  sim::NativeRoute route;
  return run_input(data, route);
}

// The cheap path for the fuzzing loop: the same call as run_input, without building a Scenario.
std::vector<std::string> contract_violations_of(std::span<const uint8_t> data) {
  const Decoded d = decode(data);
  sim::NativeRoute route;
  const Call c = call_input(d, route);
  return sim::contract_violations(d.address, d.block, c.result);
}

int fuzz_one(const uint8_t* data, size_t size) {
  if (contract_violations_of(std::span<const uint8_t>(data, size)).empty()) return 0;
  // The input is run a second time to collect the trace and violations for the report.
  const Run r = run_input(std::span<const uint8_t>(data, size));
  std::fprintf(stderr, "\n== the module broke its memory contract (%s after %llu accesses)\n",
               sim::stop_name(r.result.stop), static_cast<unsigned long long>(r.result.accesses));
  for (const std::string& v : r.violations) std::fprintf(stderr, "memory contract: %s\n", v.c_str());
  const std::vector<std::string> lines = sim::trace_lines(r.result.trace);
  // Guards the unsigned subtraction: with 5 lines the report starts at 0, with 40 at 28.
  const size_t from = lines.size() > 12 ? lines.size() - 12 : 0;
  std::fprintf(stderr, "last %zu trace lines:\n", lines.size() - from);
  for (size_t i = from; i < lines.size(); ++i) std::fprintf(stderr, "  %s\n", lines[i].c_str());
  // Aborting is what makes libFuzzer treat the input as a crash and save it.
  std::abort();
}

}  // namespace fuzz
