// Each bundled example's whole boot against the file stored beside this
// test: every call's trace and the block it left, then the registers the
// boot changed. A change to any access, its order or a byte of a result
// shows in the diff and fails here until the file is rewritten on purpose
// (scripts/update-golden). The native route and the firmware image under
// the emulator must both produce the stored text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/base/files.h"
#include "sim/engine/native.h"
#include "sim/engine/trace.h"
#include "sim/input/scenario.h"
#include "sim/run/caller.h"

#ifdef LINKINIT_HAVE_EMU
#include "emu/emulated.h"
#include "tests/support/temp_dir.h"
#endif

namespace {

namespace fs = std::filesystem;

const fs::path kSource = LINKINIT_SOURCE_DIR;
const fs::path kStored = kSource / "tests/golden";

// The scenarios the stored boots cover: the bundled examples, and the
// platforms the emulated route's tests boot.
const char* const kScenarioDirs[] = {"examples", "examples/register-file", "tests/emu/data"};

// Their paths relative to the source tree, in name order.
std::vector<fs::path> example_names() {
  std::vector<fs::path> names;
  for (const char* dir : kScenarioDirs)
    for (const auto& e : fs::directory_iterator(kSource / dir))
      if (e.is_regular_file() && e.path().extension() == ".toml") names.push_back(fs::relative(e.path(), kSource));
  std::sort(names.begin(), names.end());
  return names;
}

// Stored under tests/golden at the scenario's own path.
fs::path stored_path(const fs::path& example) { return (kStored / example).replace_extension(".boot"); }

std::string hex(uint32_t v, int digits) {
  std::ostringstream os;
  os << std::hex;
  os.width(digits);
  os.fill('0');
  os << v;
  return os.str();
}

std::string reg_key(sim::Bdf bdf, unsigned off) {
  return hex(sim::bdf_bus(bdf), 2) + ":" + hex(sim::bdf_dev(bdf), 2) + "." + hex(sim::bdf_fn(bdf), 1) + "+" +
         hex(off, 3);
}

using ConfigSpace = std::map<std::pair<sim::Bdf, unsigned>, uint32_t>;

ConfigSpace config_space(sim::Machine& m) {
  ConfigSpace out;
  for (sim::Bdf bdf : m.regs().functions())
    for (unsigned off = 0; off < sim::RegisterFile::kFunctionSize; off += 4)
      out[{bdf, off}] = m.peek_config(bdf, off, 4);
  return out;
}

const char* stop_word(sim::Stop s) { return sim::stop_name(s); }

std::string reset_words(const sim::CallReport& c) {
  switch (c.reset) {
    case sim::ResetDone::kNone:
      return "none";
    case sim::ResetDone::kSettings:
      return "platform reset for the settings";
    case sim::ResetDone::kRate:
      return "hub rate field " + std::to_string(c.hub_rate_field) + ", then a platform reset";
    case sim::ResetDone::kModule:
      return "the module reset the platform";
    case sim::ResetDone::kNotDone:
      return "asked for, but the calls ran out";
    case sim::ResetDone::kOneCall:  // a one-call command's; a boot never ends so
      return "asked for, not performed: one call";
  }
  return "?";
}

// The rows of the block, sixteen bytes each, that differ from the block
// the boot started with.
void print_block(std::ostream& os, const std::vector<uint8_t>& block, const std::vector<uint8_t>& initial) {
  for (size_t row = 0; row < block.size(); row += 16) {
    const size_t end = std::min(block.size(), row + 16);
    if (row < initial.size() && std::equal(block.begin() + row, block.begin() + end, initial.begin() + row,
                                           initial.begin() + std::min(initial.size(), end)))
      continue;
    os << "  +" << hex(unsigned(row), 3);
    for (size_t i = row; i < end; ++i) os << ' ' << hex(block[i], 2);
    os << '\n';
  }
}

// The whole boot of one example on one route, as the stored files hold it.
std::string boot_text(const fs::path& example, sim::Route& route) {
  const sim::Scenario s = sim::load_scenario_file((kSource / example).string());
  sim::CallerOptions opt;
  opt.trace = true;
  sim::Caller caller(s, route, opt);
  const ConfigSpace before = config_space(caller.machine());
  const sim::BootReport r = caller.boot();

  std::ostringstream os;
  os << "# The whole boot of " << example.generic_string() << ": every call's trace, the block\n"
     << "# rows it left that differ from the block the boot started with, and the\n"
     << "# registers the boot changed. Rewritten by scripts/update-golden.\n";
  os << "boot ends: " << sim::boot_end_name(r.end) << ", " << r.calls.size() << " calls\n";
  for (size_t i = 0; i < r.calls.size(); ++i) {
    const sim::CallReport& c = r.calls[i];
    os << "\ncall " << c.number << ": " << stop_word(c.result.stop) << ", exit " << hex(c.exit_code, 2)
       << ", result_flags " << hex(c.result_flags, 8) << ", reset_kind " << unsigned(c.reset_kind) << ", rate_result "
       << unsigned(c.rate_result) << ", rate_index " << unsigned(c.rate_index) << '\n';
    os << "reset: " << reset_words(c) << '\n';
    if (!c.result.fault.empty()) os << "fault: " << c.result.fault << '\n';
    if (i > 0 && c.result.trace == r.calls[i - 1].result.trace && c.result.block == r.calls[i - 1].result.block) {
      os << "trace and block: as call " << c.number - 1 << '\n';
      continue;
    }
    os << "trace:\n";
    for (const std::string& line : sim::trace_lines(c.result.trace)) os << "  " << line << '\n';
    os << "block:\n";
    print_block(os, c.result.block, s.block);
  }
  os << "\nregisters changed:\n";
  for (const auto& [where, value] : config_space(caller.machine())) {
    const auto was = before.find(where);
    if (was != before.end() && was->second == value) continue;
    os << "  " << reg_key(where.first, where.second) << ' '
       << (was == before.end() ? std::string("(new)") : hex(was->second, 8)) << " -> " << hex(value, 8) << '\n';
  }
  return os.str();
}

// The first line where two texts part, for a failure a reader can act on.
std::string first_difference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (unsigned n = 1;; ++n) {
    const bool ha = bool(std::getline(a, la)), hb = bool(std::getline(b, lb));
    if (!ha && !hb) return "";
    if (!ha || !hb || la != lb)
      return "line " + std::to_string(n) + ": stored \"" + (ha ? la : "<end>") + "\", now \"" + (hb ? lb : "<end>") +
             "\"";
  }
}

bool updating() {
  const char* v = std::getenv("LINKINIT_UPDATE_GOLDEN");
  return v && *v && std::string(v) != "0";
}

void check_route(const fs::path& example, sim::Route& route) {
  SCOPED_TRACE(route.name());
  const fs::path stored = stored_path(example);
  const std::string got = boot_text(example, route);
  if (updating() && std::string(route.name()) == "native") sim::write_output_file(stored.string(), got);
  ASSERT_TRUE(fs::exists(stored)) << stored << " is missing: run scripts/update-golden and review the new file";
  const std::string want = fixture::read_file(stored);
  EXPECT_TRUE(want == got) << stored << " no longer matches the " << route.name() << " route's boot, "
                           << first_difference(want, got)
                           << "; if the change is meant, run scripts/update-golden and review the diff";
}

TEST(Golden, EveryExampleHasAStoredBootAndNothingElseIsStored) {
  const std::vector<fs::path> names = example_names();
  ASSERT_GE(names.size(), 30u) << "scenarios under " << kSource;
  std::vector<fs::path> stored, wanted;
  for (const auto& e : fs::recursive_directory_iterator(kStored))
    if (e.is_regular_file() && e.path().extension() == ".boot") stored.push_back(e.path());
  for (const fs::path& n : names) wanted.push_back(stored_path(n));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, wanted) << "a .boot file without its scenario, or a scenario without its .boot file";
}

TEST(Golden, NativeBootsMatchTheStoredFiles) {
  sim::NativeRoute native;
  for (const fs::path& n : example_names()) {
    SCOPED_TRACE(n.string());
    check_route(n, native);
  }
}

#ifdef LINKINIT_HAVE_EMU
TEST(Golden, EmulatedBootsMatchTheStoredFiles) {
  std::string why;
  auto image = emu::default_image(&why);
  ASSERT_TRUE(image) << why;
  emu::EmulatedRoute emulated(image);
  for (const fs::path& n : example_names()) {
    SCOPED_TRACE(n.string());
    check_route(n, emulated);
  }
}
#endif

}  // namespace
