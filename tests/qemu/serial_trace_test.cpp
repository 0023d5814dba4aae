// The serial trace build of the module behind the same caller in QEMU: its
// console carries the whole access trace of the call, which must be the
// native route's line for line. A scenario whose call writes into a
// function that does not exist is compared up to the first read of such a
// dword, where the file QEMU sees keeps what the register file drops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

#include "qemu/boot.h"
#include "sim/engine/trace.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> examples() {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(LINKINIT_SOURCE_DIR "/examples/register-file"))
    if (e.path().extension() == ".toml") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

class SerialTrace : public testing::TestWithParam<std::string> {};

TEST_P(SerialTrace, IsTheNativeTrace) {
  if (qemu::find_qemu().empty()) GTEST_SKIP() << "qemu-system-i386 is not installed: the QEMU route is not tested here";
  const sim::Scenario s = sim::load_scenario_file(GetParam());
  qemu::Options o;
  o.image = qemu::debug_caller_image();
  o.serial = true;
  const qemu::Result q = qemu::run(s, o);
  const qemu::NativeCall n = qemu::run_native(s);
  const std::vector<std::string> got = lines_of(q.serial), want = sim::trace_lines(n.result.trace);
  ASSERT_FALSE(want.empty());

  // Where the module first reads a dword it wrote into a missing function,
  // whatever the width of the read.
  std::set<std::string> kept;
  for (const qemu::RegisterChange& c : q.kept_writes) {
    char key[32];
    std::snprintf(key, sizeof key, "%02x:%02x.%x+%03x", sim::bdf_bus(c.bdf), sim::bdf_dev(c.bdf), sim::bdf_fn(c.bdf),
                  c.off);
    kept.insert(key);
  }
  std::set<std::string> written;
  size_t upto = want.size();
  for (size_t i = 0; i < want.size() && upto == want.size(); ++i) {
    const bool config = (want[i].rfind("rd", 0) == 0 || want[i].rfind("wr", 0) == 0) &&
                        std::isdigit(static_cast<unsigned char>(want[i][2]));
    if (!config) continue;
    // "rd8 00:0d.7+30e = ff": the function, then the offset rounded to its dword
    const size_t at = want[i].find(' ') + 1;
    char key[32];
    std::snprintf(key, sizeof key, "%s+%03lx", want[i].substr(at, 7).c_str(),
                  std::stoul(want[i].substr(at + 8, 3), nullptr, 16) & ~3ul);
    if (!kept.count(key)) continue;
    if (want[i][0] == 'w')
      written.insert(key);
    else if (written.count(key))
      upto = i;
  }
  if (upto == want.size()) {
    EXPECT_EQ(got, want);
  } else {
    ASSERT_GE(got.size(), upto);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + long(upto)),
              std::vector<std::string>(want.begin(), want.begin() + long(upto)));
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, SerialTrace, testing::ValuesIn(examples()),
                         [](const testing::TestParamInfo<std::string>& i) {
                           std::string name = fs::path(i.param).stem().string();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
