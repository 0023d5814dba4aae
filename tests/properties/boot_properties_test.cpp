// Properties of boots on generated platforms: chip models of one or two
// sockets and hubs, wired as the platform allows or with wires missing,
// with random identities, rates, sweep answers and caller options.
//   - A boot ends (complete, fatal halt, or a boot loop the caller reports)
//     within the call limit, and every call keeps the memory contract.
//   - A converged platform stays converged: called again it completes,
//     asks for nothing, and the next call repeats it access for access.
//   - The same platform boots to the same traces twice.
// The seed is fixed so every test run checks the same platforms; set
// RC_PARAMS="seed=N" (or another RapidCheck parameter) to explore others.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "core/codes.h"
#include "core/records.h"
#include "sim/engine/trace.h"
#include "sim/input/scenario.h"
#include "sim/report/contract.h"
#include "sim/run/caller.h"

namespace {

[[maybe_unused]] const bool kSeedFixed = [] { return setenv("RC_PARAMS", "seed=20261222", 0) == 0; }();

constexpr unsigned kMaxCalls = 8;

struct Platform {
  std::string toml;
  uint8_t run_flags = 0;
};

void showValue(const Platform& p, std::ostream& os) { os << "\n" << p.toml; }

template <class T>
T pick(std::initializer_list<T> values) {
  return *rc::gen::elementOf(std::vector<T>(values));
}
unsigned in_range(unsigned lo, unsigned hi) { return *rc::gen::inRange(lo, hi + 1); }
bool sometimes(unsigned percent) { return in_range(1, 100) <= percent; }

// key = value, left out when 0 (the loader's default): counterexamples stay short.
struct Fields {
  std::ostringstream& t;
  Fields& operator()(const char* key, unsigned value) {
    if (value) t << key << " = " << value << "\n";
    return *this;
  }
};

std::string hex(unsigned v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

void link_options(std::ostringstream& t) {
  t << "[[host.agent.link]]\n";
  Fields{t}("link_ctl_option", pick<unsigned>({0, 1, 1, 2}))("reg5c_bit0_override", in_range(0, 1))(
      "reg5c_bit0_value", in_range(0, 1))("reg5c_bit1_override", in_range(0, 1))("reg5c_bit1_value", in_range(0, 1))(
      "feature1_param_enable", in_range(0, 1))("feature1_param_hi", in_range(0, 15))(
      "feature1_param_lo", in_range(0, 15))("feature1_enable", in_range(0, 1))("feature2_enable", in_range(0, 1))(
      "group_bypass", in_range(0, 1))("group_mode", in_range(0, 3))("d54_override", in_range(0, 1))(
      "d54_upper", in_range(0, 255))("d54_lower", in_range(0, 255));
  for (int r = 0; r < 3; ++r) {
    t << "[[host.agent.link.rate]]\n";
    if (sometimes(50)) continue;
    Fields{t}("window_enable", in_range(0, 1))("window_value", in_range(0, 31));
    for (const char* name : {"param_x", "param_y", "param_z"}) {
      t << name << " = [";
      for (int i = 0; i < 3; ++i) t << (i ? ", [" : "[") << in_range(0, 1) << ", " << in_range(0, 255) << "]";
      t << "]\n";
    }
  }
}

void socket_link(std::ostringstream& t, const std::string& key) {
  const unsigned lo = pick<unsigned>({18, 18, 22, 24});
  const unsigned hi = std::max(lo, pick<unsigned>({18, 22, 24, 24}));
  t << "[platform." << key << "]\nmin_rate = " << lo << "\nmax_rate = " << hi << "\n"
    << "rate = " << pick<unsigned>({lo, lo, hi, 22}) << "\nfeatures = " << in_range(0, 7)
    << "\ncap_code = " << in_range(0, 7) << "\n";
}

void hub_link(std::ostringstream& t, const std::string& key) {
  const unsigned lo = in_range(0, 255), hi = std::max(lo, in_range(0, 255));
  t << "[platform." << key << "]\nfeatures = " << in_range(0, 7) << "\ncap_code = " << in_range(0, 7) << "\n"
    << "sweep_window = [" << hex(lo) << ", " << hex(hi) << "]\nsweep_status = " << pick<const char*>({"0x30", "0x50"})
    << "\nsweep_counts = [" << in_range(0, 3) << ", " << in_range(0, 3) << "]\n";
  if (sometimes(20)) {
    const unsigned slo = in_range(0, 255);
    t << "sweep_stop = [" << hex(slo) << ", " << hex(std::max(slo, in_range(0, 255))) << "]\n";
  }
}

rc::Gen<Platform> platforms() {
  return rc::gen::exec([] {
    Platform p;
    std::ostringstream t;
    // 0: one socket, one hub; 1: two sockets, one hub; 2: two sockets, two hubs.
    const unsigned topology = in_range(0, 2);
    const bool socket1 = topology >= 1, hub1 = topology == 2;
    p.run_flags = uint8_t(sometimes(10) ? in_range(1, 3) : 0);

    t << "[host]\necam_base = 0xE0000000\ntop_bus = 0xFF\n";
    Fields{t}("requested_rate", pick<unsigned>({0, 1, 2, 3, 3, 3, 6, 18, 22, 24, 32}))(
        "link_tuning_mode", pick<unsigned>({0, 1, 1, 1, 2}))("hub_rate_from_request", sometimes(15) ? 1 : 0)(
        "topology_mode", in_range(0, 3))("early_rev_targets", in_range(0, 1))("hub_link_masks_on", in_range(0, 1))(
        "run_flags", p.run_flags)("alloc_profile", in_range(0, 5))("hub_e0_extra", in_range(0, 3))(
        "inactive_hub_links_on", in_range(0, 1))("link_profile", in_range(0, 3))("hub_fe4_select", in_range(0, 1));
    for (int a = 0; a < 4; ++a) {
      t << "\n[[host.agent]]\n";
      if (a < 2)
        Fields{t}("port_a_enable", in_range(0, 1))("port_a_link", pick<unsigned>({0, 1, 1, 2}))(
            "port_b_enable", in_range(0, 1))("port_b_link", pick<unsigned>({0, 0, 1, 2}));
      else
        Fields{t}("rev16_settings", in_range(0, 1));
      link_options(t);
      link_options(t);
    }

    t << "\n[platform]\nlocal_socket = " << (socket1 && sometimes(25) ? 1 : 0) << "\npackage_shift = " << in_range(0, 4)
      << "\n";
    const unsigned node_base = sometimes(10) ? 0 : 1;  // 0: node ids may collide
    for (unsigned s = 0; s < (socket1 ? 2u : 1u); ++s) {
      const std::string key = "socket" + std::to_string(s);
      t << "[platform." << key << "]\nrevision = " << pick<unsigned>({2, 5, 5})
        << "\nnode_id = " << (node_base ? 1 + s : in_range(0, 3)) << "\n";
      if (sometimes(15)) t << "link_field = 0\n";  // never set: the module sets it and resets
      socket_link(t, key + ".link0");
      socket_link(t, key + ".link1");
    }
    for (unsigned h = 0; h < (hub1 ? 2u : 1u); ++h) {
      const std::string key = "hub" + std::to_string(h);
      t << "[platform." << key << "]\nrevision = " << pick<unsigned>({0x0E, 0x10, 0x13, 0x13, 0x16, 0x19, 0x22})
        << "\nnode_id = " << (node_base ? 4 + h : in_range(0, 3)) << "\nrate_field = " << in_range(0, 3) << "\n";
      if (h == 1) t << "bus = " << pick<const char*>({"0x80", "0x40", "0x01"}) << "\n";
      if (h == 0 && sometimes(10))
        t << "strap = " << pick<const char*>({"0x01000800", "0x01000C00", "0x01000400", "0x00000C00"}) << "\n";
      hub_link(t, key + ".link0");
      hub_link(t, key + ".link1");
    }

    // The platform's wires, each of them missing now and then.
    std::vector<std::pair<const char*, const char*>> wires = {{"socket0.link0", "hub0.link0"}};
    if (socket1 && !hub1) wires.push_back({"socket1.link0", "hub0.link1"});
    if (hub1) wires.push_back({"socket1.link0", "hub1.link0"});
    if (hub1) wires.push_back({"hub0.link1", "hub1.link1"});
    if (socket1) wires.push_back({"socket0.link1", "socket1.link1"});
    t << "[platform.wires]\n";
    for (const auto& [a, b] : wires)
      if (!sometimes(8)) t << "\"" << a << "\" = \"" << b << "\"\n";
    p.toml = t.str();
    return p;
  });
}

sim::Scenario scenario_of(const Platform& p) { return sim::parse_scenario(p.toml, "generated.toml"); }

// The block a caller passes to the call after c: the result, with the output
// area cleared when the caller performed a reset.
std::vector<uint8_t> next_block(const sim::CallReport& c) {
  std::vector<uint8_t> b = c.result.block;
  if (c.reset != sim::ResetDone::kNone && c.reset != sim::ResetDone::kNotDone) {
    auto& h = *reinterpret_cast<linkinit::HostBlock*>(b.data());
    h.result_flags = 0;
    h.reset_kind = 0;
    h.rate_result = 0;
    h.rate_index = 0;
  }
  return b;
}

RC_GTEST_PROP(BootProperties, EveryBootEndsAndEveryCallKeepsTheContract, ()) {
  const Platform p = *platforms();
  const sim::Scenario s = scenario_of(p);
  sim::NativeRoute route;
  sim::Caller caller(s, route, sim::CallerOptions{kMaxCalls, false, true});
  const sim::BootReport boot = caller.boot();
  RC_TAG(sim::boot_end_name(boot.end));

  RC_ASSERT(boot.end != sim::BootEnd::kFailed);
  RC_ASSERT(!boot.calls.empty());
  RC_ASSERT(boot.calls.size() <= kMaxCalls);
  if (boot.end == sim::BootEnd::kBootLoop) RC_ASSERT(boot.calls.size() == kMaxCalls);
  // Without run flags every early return asks for a reset.
  if (boot.end == sim::BootEnd::kStopped) RC_ASSERT(p.run_flags != 0);
  if (boot.end == sim::BootEnd::kFatalHalt)
    RC_ASSERT(boot.fatal_major == linkinit::fatal::kStrapMajor ||
              boot.fatal_major == linkinit::fatal::kDiscoveryMajor ||
              boot.fatal_major == linkinit::fatal::kHubPeerMajor);

  std::vector<uint8_t> before = s.block;
  for (const sim::CallReport& c : boot.calls) {
    for (const std::string& v : sim::contract_violations(s.address, before, c.result))
      RC_FAIL("call " + std::to_string(c.number) + ": " + v);
    before = next_block(c);
  }
}

RC_GTEST_PROP(BootProperties, AConvergedPlatformStaysConverged, ()) {
  const Platform p = *platforms();
  RC_PRE(p.run_flags == 0);
  const sim::Scenario s = scenario_of(p);
  sim::NativeRoute route;
  sim::Caller caller(s, route, sim::CallerOptions{kMaxCalls, false, true});
  const sim::BootReport boot = caller.boot();
  RC_PRE(boot.end == sim::BootEnd::kComplete);
  const uint8_t rate_index = boot.calls.back().rate_index;

  const sim::CallReport again = caller.call();
  const sim::CallReport third = caller.call();
  for (const sim::CallReport* c : {&again, &third}) {
    RC_ASSERT(c->exit_code == linkinit::progress::kComplete);
    RC_ASSERT(c->reset == sim::ResetDone::kNone);
    RC_ASSERT(c->reset_kind == 0);
    RC_ASSERT(c->rate_index == rate_index);
  }
  // A complete call leaves the registers as it wants them: the next one
  // finds them so and does the very same.
  RC_ASSERT(sim::trace_lines(third.result.trace) == sim::trace_lines(again.result.trace));
}

RC_GTEST_PROP(BootProperties, TheSamePlatformBootsTheSameTwice, ()) {
  const Platform p = *platforms();
  sim::NativeRoute route;
  sim::Caller first(scenario_of(p), route, sim::CallerOptions{kMaxCalls, false, true});
  sim::Caller second(scenario_of(p), route, sim::CallerOptions{kMaxCalls, false, true});
  const sim::BootReport a = first.boot(), b = second.boot();
  RC_ASSERT(a.end == b.end);
  RC_ASSERT(a.calls.size() == b.calls.size());
  for (size_t i = 0; i < a.calls.size(); ++i) {
    RC_ASSERT(sim::trace_lines(a.calls[i].result.trace) == sim::trace_lines(b.calls[i].result.trace));
    RC_ASSERT(a.calls[i].result.block == b.calls[i].result.block);
  }
}

}  // namespace
