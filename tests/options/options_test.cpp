// linkinit options: a scenario's [host] as a C initializer and as TOML. The
// C initializer of a scenario that sets every option, compiled as C99,
// holds the bytes the scenario loader puts in the block; the TOML loads
// back to the same block for every example.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "linkinit.h"
#include "sim/input/host_fields.h"
#include "sim/input/host_options.h"
#include "tests/support/temp_dir.h"

extern "C" const LinkinitHostBlock every_option;

namespace {

namespace fs = std::filesystem;

constexpr size_t kOptionsEnd = offsetof(LinkinitHostBlock, context);
const char* const kFixture = LINKINIT_SOURCE_DIR "/tests/options/every-option.toml";

struct OptionField {
  size_t offset, width;
  std::string key;
};

// Every option field the scenario loader knows, where it sits in the block
// and its scenario key; each byte of the param pairs on its own.
std::vector<OptionField> option_fields() {
  std::vector<OptionField> out;
  auto add = [&](size_t base, std::span<const sim::FieldDesc> fields, const std::string& where) {
    for (const sim::FieldDesc& f : fields)
      if (base + f.offset < kOptionsEnd) out.push_back({base + f.offset, f.width, where + std::string(f.name)});
  };
  add(0, sim::host_fields(), "host.");
  for (unsigned a = 0; a < linkinit::kAgentCount; ++a) {
    const size_t agent = offsetof(linkinit::HostBlock, agent_options) + a * sizeof(linkinit::AgentOptions);
    const std::string wa = "host.agent[" + std::to_string(a) + "].";
    add(agent, sim::agent_fields(), wa);
    for (unsigned l = 0; l < linkinit::kLinksPerAgent; ++l) {
      const size_t link = agent + offsetof(linkinit::AgentOptions, link_options) + l * sizeof(linkinit::LinkOptions);
      const std::string wl = wa + "link[" + std::to_string(l) + "].";
      add(link, sim::link_fields(), wl);
      for (unsigned r = 0; r < linkinit::kRateOptionCount; ++r) {
        const size_t rate = link + offsetof(linkinit::LinkOptions, rate_options) + r * sizeof(linkinit::RateOptions);
        const std::string wr = wl + "rate[" + std::to_string(r) + "].";
        add(rate, sim::rate_fields(), wr);
        for (size_t p = offsetof(linkinit::RateOptions, param_x); p < sizeof(linkinit::RateOptions); ++p)
          out.push_back({rate + p, 1, wr + "param byte " + std::to_string(p)});
      }
    }
  }
  return out;
}

TEST(Options, TheFixtureSetsEveryOption) {
  const sim::Scenario s = sim::load_scenario_file(kFixture);
  const auto fields = option_fields();
  EXPECT_GT(fields.size(), 600u);
  for (const OptionField& f : fields)
    EXPECT_FALSE(
        std::all_of(s.block.begin() + f.offset, s.block.begin() + f.offset + f.width, [](uint8_t b) { return b == 0; }))
        << f.key << " is 0 in the fixture";
}

TEST(Options, TheCInitializerHoldsTheScenariosBlock) {
  const sim::Scenario s = sim::load_scenario_file(kFixture);
  const auto* c = reinterpret_cast<const uint8_t*>(&every_option);
  for (size_t i = 0; i < sizeof every_option; ++i)
    EXPECT_EQ(c[i], i < kOptionsEnd ? s.block[i] : 0) << "HostBlock offset 0x" << std::hex << i;
}

TEST(Options, TheCInitializerNamesOnlyOptionsThatAreSet) {
  sim::Scenario s = sim::parse_scenario(
      "[host]\necam_base = 0xB0000000\ntop_bus = 0x7F\n[[host.agent]]\n"
      "[[host.agent]]\n[[host.agent.link]]\n[[host.agent.link]]\nd54_upper = 3\n",
      "t.toml");
  const std::string c = sim::host_options_c(s, "BOARD", "t.toml");
  const struct {
    const char* text;
    bool present;
  } cases[] = {
      {"#define BOARD \\\n", true},
      {".ecam_base = 0xB0000000u,", true},
      {".top_bus = 0x7F,", true},
      {"[LINKINIT_SOCKET1] = {", true},
      {".d54_upper = 0x03,", true},
      {"[LINKINIT_SOCKET0]", false},
      {".requested_rate", false},
      {".result_flags", false},
      {"#define BOARD_ADDRESS 0x00100000u\n", true},
  };
  for (const auto& k : cases) EXPECT_EQ(c.find(k.text) != std::string::npos, k.present) << k.text << "\n" << c;
}

TEST(Options, TheTomlLoadsBackToTheSameBlock) {
  std::vector<fs::path> files = {kFixture};
  for (const char* dir : {"/examples", "/examples/register-file"})
    for (const auto& e : fs::directory_iterator(std::string(LINKINIT_SOURCE_DIR) + dir))
      if (e.path().extension() == ".toml") files.push_back(e.path());
  for (const fs::path& p : files) {
    const sim::Scenario s = sim::load_scenario_file(p.string());
    const sim::Scenario back = sim::parse_scenario(sim::host_options_toml(s, p.string()), "printed");
    EXPECT_EQ(back.address, s.address) << p;
    EXPECT_TRUE(std::equal(s.block.begin(), s.block.begin() + kOptionsEnd, back.block.begin())) << p;
  }
}

// The scenario's name goes into the header's comment: whatever the path
// holds, the comment ends where the header's text ends it, and the TOML
// still loads as the same block.
TEST(Options, TheScenariosNameStaysInsideItsComment) {
  const sim::Scenario s = sim::parse_scenario("[host]\necam_base = 0xB0000000\ntop_bus = 0x7F\n", "t.toml");
  const struct {
    const char* path;
    const char* in_c;     // how the C comment names it
    const char* in_toml;  // and the TOML one
  } cases[] = {
      {"boards/x.toml", "boards/x.toml", "boards/x.toml"},
      {"-", "standard input", "standard input"},
      {"odd*/name.toml", "odd*\\/name.toml", "odd*/name.toml"},
      {"odd/*name.toml", "odd/\\*name.toml", "odd/*name.toml"},
      {"two\nlines.toml", "two\\x0Alines.toml", "two\\x0Alines.toml"},
      {"bell\a.toml", "bell\\x07.toml", "bell\\x07.toml"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    const std::string c = sim::host_options_c(s, "BOARD", k.path);
    const size_t end = c.find("*/");
    ASSERT_NE(end, std::string::npos);
    const std::string comment = c.substr(0, end);
    const std::string closing = "*/\n#define BOARD ";
    EXPECT_EQ(c.compare(end, closing.size(), closing), 0) << c;
    EXPECT_EQ(comment.find("/*", 1), std::string::npos) << c;
    EXPECT_NE(comment.find(std::string(" * from ") + k.in_c + ".\n"), std::string::npos) << c;
    const std::string toml = sim::host_options_toml(s, k.path);
    EXPECT_NE(toml.find(std::string("# from ") + k.in_toml + "\n"), std::string::npos) << toml;
    const sim::Scenario back = sim::parse_scenario(toml, "printed");
    EXPECT_TRUE(std::equal(s.block.begin(), s.block.begin() + kOptionsEnd, back.block.begin())) << toml;
  }
}

TEST(Options, OutputFieldsAreNamedAsLeftOut) {
  const sim::Scenario s =
      sim::parse_scenario("[host]\necam_base = 0xB0000000\nresult_flags = 0x10\nrate_index = 2\n", "t.toml");
  EXPECT_EQ(sim::output_fields_set(s),
            (std::vector<std::string>{"host.result_flags = 0x00000010", "host.rate_index = 0x02"}));
}

TEST(Options, MacroNames) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"LINKINIT_BOARD_OPTIONS", true}, {"_x1", true}, {"", false}, {"1BOARD", false},
               {"BOARD-OPTIONS", false},         {"a b", false}};
  for (const auto& c : cases) EXPECT_EQ(sim::is_c_identifier(c.name), c.ok) << c.name;
}

// The scenario keys of the options and output fields: every key the loader
// takes in [host], [[host.agent]], [[host.agent.link]] and
// [[host.agent.link.rate]].
std::vector<std::string> scenario_keys() {
  std::vector<std::string> keys = {"address", "param_x", "param_y", "param_z"};
  for (auto fields : {sim::host_fields(), sim::agent_fields(), sim::link_fields(), sim::rate_fields()})
    for (const sim::FieldDesc& f : fields) keys.emplace_back(f.name);
  return keys;
}

// docs/options.md has one row per key: "| `key` | C field | scope | range |
// what the module does |", five columns, none of them empty.
TEST(OptionReference, HasOneRowForEveryScenarioKey) {
  const std::string doc = fixture::read_file(LINKINIT_SOURCE_DIR "/docs/options.md");
  ASSERT_FALSE(doc.empty());
  std::map<std::string, int> rows;
  std::istringstream in(doc);
  const std::regex row(R"(^\| `([a-z0-9_]+)` \|(.*)$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    ++rows[m[1]];
    std::vector<std::string> cells;
    std::stringstream rest(m[2].str());
    for (std::string cell; std::getline(rest, cell, '|');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 4u) << m[1] << ": expected the C field, scope, range and what the module does";
    for (const std::string& c : cells) EXPECT_NE(c.find_first_not_of(' '), std::string::npos) << m[1];
    // The C field names the record's field, or says there is none.
    EXPECT_TRUE(cells[0].find(m[1].str()) != std::string::npos || cells[0].find("none") != std::string::npos)
        << m[1] << ": the C field column is" << cells[0];
  }
  const std::vector<std::string> keys = scenario_keys();
  for (const std::string& k : keys) EXPECT_EQ(rows[k], 1) << k << ": expected one row in docs/options.md";
  for (const auto& [k, n] : rows)
    EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k << ": a row for no scenario key";
}

// Every option field of the caller's header says on its line what it is.
TEST(OptionReference, EveryOptionFieldOfTheHeaderHasItsComment) {
  const std::string header = fixture::read_file(LINKINIT_SOURCE_DIR "/include/linkinit.h");
  ASSERT_FALSE(header.empty());
  for (const std::string& k : scenario_keys()) {
    if (k == "address") continue;
    const std::regex declared("\\b" + k + "(\\[[0-9]+\\])?; +/\\* [^\\n]*\\*/");
    EXPECT_TRUE(std::regex_search(header, declared)) << k << ": no comment on its line in include/linkinit.h";
  }
}

}  // namespace
