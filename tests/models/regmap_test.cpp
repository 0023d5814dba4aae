// The register map names every register the module touches on the example
// platforms, places it on its agent and link, and reads its fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "sim/names/annotate.h"
#include "sim/names/regmap.h"
#include "sim/run/caller.h"

namespace {

using namespace sim;
namespace fs = std::filesystem;

// Checks the register map against real traffic, against hand-picked rows and against its own
// table. The first test runs the scenarios collected here and passes each traced configuration
// access to locate, which yields the agent, link and register. The later tests fix the text built
// from such a place, decode fields from raw values, and check that each table entry fits its
// bounds.
std::vector<fs::path> example_scenarios() {
  std::vector<fs::path> out;
  // The iterator does not descend into subdirectories, so register-file is listed by itself. A
  // directory that does not exist throws, which fails the test instead of quietly shrinking the
  // set.
  for (const char* dir : {"examples", "examples/register-file"})
    for (const auto& e : fs::directory_iterator(fs::path(LINKINIT_SOURCE_DIR) / dir))
      if (e.path().extension() == ".toml") out.push_back(e.path());
  return out;
}

TEST(RegisterMap, NamesAndPlacesEveryRegisterTheModuleTouchesOnTheExamples) {
  // Sets merge identical lines, so an access repeated within one scenario is reported once, after
  // all scenarios have run.
  std::set<std::string> unnamed, unplaced;
  size_t accesses = 0;
  for (const fs::path& path : example_scenarios()) {
    const Scenario s = load_scenario_file(path.string());
    const regmap::Buses buses = buses_of(s);
    NativeRoute route;
    // Without trace the loop below would have no events to check.
    Caller caller(s, route, CallerOptions{.max_calls = 4, .trace = true});
    const BootReport boot = caller.boot();
    for (const CallReport& call : boot.calls)
      for (const Event& e : call.result.trace) {
        if (e.kind != Event::kCfgRead && e.kind != Event::kCfgWrite) continue;
        ++accesses;
        const regmap::Place p = regmap::locate(buses, e.bdf, e.off);
        const std::string where = path.filename().string() + ": " + format_event(e);
        if (!p.reg) unnamed.insert(where);
        // Register-file examples may leave a socket's bus without a socket;
        // the module still writes the context address there.
        if (p.agent < 0 && s.platform) unplaced.insert(where);
      }
  }
  // Guards against an empty pass: with no accesses traced, both sets would be empty and nothing
  // would fail.
  EXPECT_GT(accesses, 1000u);
  for (const std::string& u : unnamed) ADD_FAILURE() << "no register named for " << u;
  for (const std::string& u : unplaced) ADD_FAILURE() << "no agent for " << u;
}

// hub[0] keeps its default, which the rows on bus 0 expect to be I/O hub 0. Bus 0x40 belongs to no
// listed agent, so its row expects a name made from the device and bus alone.
TEST(RegisterMap, PlacesRegistersOnTheirAgentAndLink) {
  regmap::Buses buses;
  buses.socket[0] = 0xFF;
  buses.socket[1] = 0xFE;
  buses.hub[1] = 0x80;
  struct Case {
    Bdf bdf;
    unsigned off;
    const char* owner;
    const char* name;
  };
  // The link comes from different parts of the address. On a socket, functions 1 and 5 of device 2
  // are links 0 and 1; on a hub it is the function of device 13, or the choice between devices 16
  // and 17. In function 2 of device 20 the offset decides: 0x284 belongs to link 1, 0xD4 to the
  // hub as a whole.
  const Case cases[] = {
      {make_bdf(0xFE, 2, 1), 0x80, "socket 1 link 0", "link status"},
      {make_bdf(0xFF, 2, 5), 0x50, "socket 0 link 1", "rate codes"},
      {make_bdf(0xFF, 2, 4), 0x50, "socket 0 link 1", "link control (remote kind)"},
      {make_bdf(0xFF, 0, 0), 0xC1, "socket 0", "link field register"},
      {make_bdf(0x80, 13, 1), 0x840, "I/O hub 1 link 1", "link status"},
      {make_bdf(0x00, 17, 0), 0xD4, "I/O hub 0 link 1", "peer report bytes 0..3"},
      {make_bdf(0x00, 20, 2), 0x284, "I/O hub 0 link 1", "link mask A"},
      {make_bdf(0x00, 20, 2), 0xD4, "I/O hub 0", "strap"},
      {make_bdf(0x80, 16, 1), 0xB4, "I/O hub 1 link 1", "link allocation"},
      {make_bdf(0x80, 16, 1), 0x5C, "I/O hub 1", "node mask 0x58"},  // the upper half
      {make_bdf(0x00, 13, 7), 0x30E, "I/O hub 0", "register 0x30E"},
      {make_bdf(0x00, 13, 7), 0x30C, "I/O hub 0", "register 0x30C"},
      {make_bdf(0x00, 20, 0), 0x002, "I/O hub 0", "device identifier"},
      {make_bdf(0x40, 20, 0), 0x000, "an I/O hub on bus 0x40", "vendor identifier"},
  };
  for (const Case& c : cases) {
    const regmap::Place p = regmap::locate(buses, c.bdf, c.off);
    EXPECT_EQ(regmap::owner_name(p, c.bdf), c.owner) << c.name;
    EXPECT_EQ(regmap::register_name(p, c.off), c.name) << c.owner;
  }
}

TEST(RegisterMap, ReadsTheFieldsAnAccessCovers) {
  const regmap::Register* rates = regmap::register_at(2, 1, 0x50);
  ASSERT_NE(rates, nullptr);
  // From the low byte up, 0x16 is 22, 0x12 is 18, 0x12 is 18 and 0x18 is 24.
  EXPECT_EQ(regmap::field_values(*rates, 0x50, 4, 0x18121216), "current=22 aux=18 lowest=18 highest=24");
  // A byte access sees the fields of its byte only.
  EXPECT_EQ(regmap::field_values(*rates, 0x52, 1, 0x12), "lowest=18");

  const regmap::Register* mask = regmap::register_at(16, 1, 0x58);
  ASSERT_NE(mask, nullptr);
  // 0x16 has bits 1, 2 and 4 set. The mask is eight bytes long, so bit 0 of the dword at 0x5C is
  // node 32.
  EXPECT_EQ(regmap::field_values(*mask, 0x58, 4, 0x16), "nodes=1,2,4");
  EXPECT_EQ(regmap::field_values(*mask, 0x5C, 4, 0x1), "nodes=32");

  const regmap::Register* status = regmap::register_at(2, 1, 0x80);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(regmap::field_values(*status, 0x80, 4, 0x04000001), "alive=1 trained=1");
}

TEST(RegisterMap, NamesTheCulpritOfADecision) {
  regmap::Buses buses;
  buses.socket[0] = 0xFF;
  buses.socket[1] = 0xFE;
  EXPECT_EQ(regmap::culprit(buses, make_bdf(0xFE, 2, 1), 0x80, 4, 0, "not cabled"),
            "socket 1 link 0: fe:02.1+080 = 00000000 (link status: not cabled)");
}

TEST(RegisterMap, EveryRegisterLiesInsideItsFunctionAndItsFieldsInsideIt) {
  for (const regmap::Entry& e : regmap::all_registers()) {
    // The end is exclusive: a four-byte register at 0xFFC ends exactly at 0x1000, the size of a
    // function's configuration space, and is allowed.
    EXPECT_LE(e.reg->off + e.reg->bytes, 0x1000) << e.reg->name;
    for (const regmap::Field& f : e.reg->fields) {
      EXPECT_LE(f.lo, f.hi) << e.reg->name << " " << f.name;
      // hi is an inclusive bit number, so a four-byte register allows at most 31.
      EXPECT_LT(f.hi, 8 * e.reg->bytes) << e.reg->name << " " << f.name;
    }
  }
}

}  // namespace
