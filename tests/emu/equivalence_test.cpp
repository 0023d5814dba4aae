// The firmware image and the native build, call for call: same trace, same
// final block.
#include <gtest/gtest.h>

#include <filesystem>

#include "emu/compare.h"
#include "emu/emulated.h"
#include "sim/run/caller.h"
#include "tests/emu/support.h"
#include "tests/support/fixture.h"

namespace {

struct Both {
  sim::CallResult native, emulated;
};

Both call_both(emu::EmulatedRoute& route, const sim::Scenario& s,
               uint64_t access_limit = sim::Machine::kDefaultAccessLimit) {
  sim::Machine a = sim::make_machine(s), b = sim::make_machine(s);
  a.set_access_limit(access_limit);
  b.set_access_limit(access_limit);
  Both r;
  r.native = sim::NativeRoute().call(a, s.address, s.block);
  r.emulated = route.call(b, s.address, s.block);
  return r;
}

const std::string kExamples = LINKINIT_SOURCE_DIR "/examples";
const std::string kFullCall = kExamples + "/register-file/two-sockets-two-hubs.toml";

// Each example booted by the caller on each route: the same calls, resets
// and end, and every call with the same trace and final block.
TEST(Equivalence, EveryExampleBootsTheSameOnBothRoutes) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  emu::EmulatedRoute route(img);
  sim::NativeRoute native;
  const std::vector<std::string> files = emutest::example_files();
  ASSERT_FALSE(files.empty()) << "no scenario files under " << kExamples;
  sim::CallerOptions opt;
  opt.trace = true;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const sim::Scenario s = sim::load_scenario_file(f);
    sim::Caller on_native(s, native, opt), on_emulated(s, route, opt);
    const sim::BootReport a = on_native.boot(), b = on_emulated.boot();
    EXPECT_EQ(a.end, b.end) << a.why << " / " << b.why;
    ASSERT_EQ(a.calls.size(), b.calls.size());
    for (size_t i = 0; i < a.calls.size(); ++i) {
      EXPECT_FALSE(a.calls[i].result.trace.empty()) << "call " << i + 1;
      EXPECT_EQ(emu::first_difference(a.calls[i].result, b.calls[i].result), "") << "call " << i + 1;
      EXPECT_EQ(a.calls[i].reset, b.calls[i].reset) << "call " << i + 1;
    }
  }
}

// One engine, remapped between calls: the block across a page boundary,
// the configuration window elsewhere, the local APIC disabled at other
// bases (the call enables it through the base register).
TEST(Equivalence, LayoutsChangeOnOneEngine) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  emu::EmulatedRoute route(img);
  struct Layout {
    uint32_t block, ecam;
    uint64_t apic;
  };
  const Layout layouts[] = {{0x00100000, 0xE0000000, 0xFEE00900}, {0x00200C80, 0xE0000000, 0xFEE00900},
                            {0x00100000, 0x80000000, 0xFEE00900}, {0x00100000, 0xE0000000, 0xFEC00000},
                            {0x00300000, 0xC0000000, 0x00000000}, {0x00100000, 0xE0000000, 0xFEE00900}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(testing::Message() << std::hex << "block " << l.block << " ecam " << l.ecam << " apic " << l.apic);
    sim::Scenario s = sim::load_scenario_file(kFullCall);
    s.address = l.block;
    s.host().ecam_base = l.ecam;
    s.cpu.apic_base_msr = l.apic;
    ASSERT_EQ(sim::check_layout(s), "");
    const Both r = call_both(route, s);
    EXPECT_EQ(r.emulated.stop, sim::Stop::kRet) << r.emulated.fault;
    EXPECT_EQ(emu::first_difference(r.native, r.emulated), "");
  }
}

// Layouts the loader accepts with no room to spare: each thing flush
// against the next, the APIC page from [cpu] or from [platform]. Both
// routes run each call to the same end.
TEST(Equivalence, LayoutsFlushAgainstEachOtherRunOnBothRoutes) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  emu::EmulatedRoute route(img);
  const struct {
    const char* what;
    std::string text;
  } layouts[] = {
      {"block just below the stack",
       "[host]\necam_base = 0xE0000000\naddress = " + std::to_string(sim::kStackBase - sim::kHostBlockSize) +
           "\n[cpu]\napic_base_msr = 0xFEE00900\n"},
      {"block just above the stack",
       "[host]\necam_base = 0xE0000000\naddress = " + std::to_string(sim::kStackBase + sim::kStackSize) +
           "\n[cpu]\napic_base_msr = 0xFEE00900\n"},
      {"APIC page just below the block",
       "[host]\necam_base = 0xE0000000\naddress = 0x00101000\n[cpu]\napic_base_msr = 0x00100900\n"},
      {"block just below the window",
       "[host]\necam_base = 0xE0000000\naddress = " + std::to_string(0xE0000000u - sim::kHostBlockSize) +
           "\n[cpu]\napic_base_msr = 0xFEE00900\n"},
      {"platform's APIC page just above the block",
       "[host]\necam_base = 0xE0000000\naddress = 0x00100000\n[platform]\napic_base_msr = 0x00101900\n[platform.hub0]\n"
       "[platform.socket0]\n"},
      {"platform's APIC page just below the flash",
       "[platform]\napic_base_msr = " + std::to_string(sim::kFlashBase - 0x1000 + 0x900) +
           "\n[platform.hub0]\n[platform.socket0]\n"},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.what);
    sim::Scenario s;
    ASSERT_NO_THROW(s = sim::parse_scenario(l.text, "layout.toml")) << l.text;
    const Both r = call_both(route, s);
    EXPECT_NE(r.emulated.stop, sim::Stop::kFault) << r.emulated.fault;
    EXPECT_EQ(r.native.stop, r.emulated.stop) << r.native.fault;
    EXPECT_EQ(emu::first_difference(r.native, r.emulated), "");
  }
}

// Running out of accesses stops both routes at the same event; the
// emulated report names the instruction that made it.
TEST(Equivalence, AccessLimitStopsAtTheSameEventAndNamesTheInstruction) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  emu::EmulatedRoute route(img);
  const sim::Scenario s = sim::load_scenario_file(kFullCall);
  const Both full = call_both(route, s);
  struct Kind {
    sim::Event::Kind event;
    std::vector<std::vector<uint8_t>> opcodes;  // what the instruction at the stop may start with
  };
  const Kind kinds[] = {
      {sim::Event::kOut, {{0xE6}, {0xEE}}}, {sim::Event::kRdMsr, {{0x0F, 0x32}}}, {sim::Event::kCpuid, {{0x0F, 0xA2}}}};
  for (const Kind& k : kinds) {
    const auto it = std::find_if(full.native.trace.begin(), full.native.trace.end(),
                                 [&](const sim::Event& e) { return e.kind == k.event; });
    ASSERT_NE(it, full.native.trace.end()) << "the call makes no access of kind " << int(k.event);
    const uint64_t before = uint64_t(it - full.native.trace.begin());
    SCOPED_TRACE(sim::format_event(*it));
    const Both r = call_both(route, s, before);
    EXPECT_EQ(r.native.stop, sim::Stop::kLimit);
    EXPECT_EQ(emu::first_difference(r.native, r.emulated), "");
    EXPECT_EQ(r.emulated.trace.size(), before);
    const uint32_t pc = route.last_call().fault_pc;
    ASSERT_TRUE(img->contains(pc)) << r.emulated.fault;
    bool matches = false;
    for (const auto& op : k.opcodes) {
      bool m = true;
      for (size_t i = 0; i < op.size(); ++i) m &= img->at(pc + uint32_t(i)) == op[i];
      matches |= m;
    }
    EXPECT_TRUE(matches) << r.emulated.fault;
    EXPECT_NE(r.emulated.fault.find(img->describe(pc)), std::string::npos) << r.emulated.fault;
  }
}

// The exact count is exact: a limit of that many instructions lets the call
// finish, one fewer stops it.
TEST(Equivalence, InstructionLimitAtTheExactCount) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  emu::EmulatedRoute route(img);
  route.options().exact_count = true;
  const sim::Scenario s = sim::load_scenario_file(kFullCall);
  sim::Machine m = sim::make_machine(s);
  ASSERT_EQ(route.call(m, s.address, s.block).stop, sim::Stop::kRet);
  const uint64_t count = route.last_call().instructions;
  ASSERT_TRUE(route.last_call().exact);
  for (const uint64_t limit : {count, count - 1}) {
    route.options().instruction_limit = limit;
    sim::Machine mm = sim::make_machine(s);
    const sim::CallResult r = route.call(mm, s.address, s.block);
    EXPECT_EQ(r.stop, limit == count ? sim::Stop::kRet : sim::Stop::kLimit) << "limit " << limit << ": " << r.fault;
  }
}

}  // namespace
