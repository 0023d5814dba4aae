// linkinit image --coverage: the lines of the image's code a boot executed,
// as an lcov tracefile that genhtml renders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/tools/run_tool.h"

using ::testing::HasSubstr;

namespace {

using Counts = std::map<std::pair<std::string, unsigned>, uint64_t>;

Counts read_lcov(const std::string& path) {
  Counts c;
  std::istringstream in(tooltest::read_file(path));
  std::string file;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SF:", 0) == 0) file = line.substr(3);
    if (line.rfind("DA:", 0) == 0) {
      const size_t comma = line.find(',');
      c[{file, unsigned(std::stoul(line.substr(3, comma - 3)))}] += std::stoull(line.substr(comma + 1));
    }
  }
  return c;
}

// The module's source file and line (from 1) that hold text.
std::pair<std::string, unsigned> find_in_module(const std::string& text) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(tooltest::source_path("module"))) {
    if (e.path().extension() != ".cpp" && e.path().extension() != ".h") continue;
    std::ifstream in(e.path());
    unsigned n = 0;
    for (std::string line; std::getline(in, line);)
      if (++n, line.find(text) != std::string::npos) return {e.path().string(), n};
  }
  return {"", 0};
}

TEST(ImageCoverage, TheFatalLoopRunsOnlyOnAFatalPlatform) {
  tooltest::TempDir dir;
  const std::string fatal = dir.path("fatal.info"), complete = dir.path("complete.info");
  for (const auto& [platform, out] : {std::pair{"examples/fatal-no-peer-report.toml", fatal},
                                      std::pair{"examples/default-platform.toml", complete}}) {
    const tooltest::Ran r = tooltest::run_linkinit({"image", tooltest::source_path(platform), "--coverage", out});
    EXPECT_TRUE(r.status == 0 || r.status == 6) << r.err;
    EXPECT_THAT(r.err, HasSubstr("lines of the image's code over the boots of 1 scenarios, in " + out));
  }
  const auto spin = find_in_module("asm volatile(\"jmp .\")");  // the fatal halt's endless loop
  ASSERT_NE(spin.second, 0u);
  const Counts f = read_lcov(fatal), c = read_lcov(complete);
  // Both files need a row for the loop, since a line that never ran is still listed, with a count
  // of 0. Without this check a missing row would make at() throw below instead of printing the
  // reason.
  ASSERT_TRUE(f.count(spin) && c.count(spin)) << "no line-table row for " << spin.first << ":" << spin.second;
  EXPECT_GT(f.at(spin), 0u);
  EXPECT_EQ(c.at(spin), 0u);
  // The entry clears the context once per call: three calls on the default platform.
  const auto ret = find_in_module("clear_bytes(c, sizeof(LinkContext));");
  ASSERT_TRUE(c.count(ret));
  EXPECT_EQ(c.at(ret), 3u);

  // lcov's own genhtml, run on this test's files.
  // NOLINTBEGIN(cert-env33-c)
  if (std::system("command -v genhtml >/dev/null 2>&1") != 0) GTEST_SKIP() << "genhtml (lcov) is not installed";
  // The skip above leaves the test when genhtml is missing, which is why the checks on the counts
  // come before it.
  const std::string html = dir.path("html");
  EXPECT_EQ(std::system(("genhtml -q -o '" + html + "' '" + complete + "' >/dev/null 2>&1").c_str()), 0);
  // NOLINTEND(cert-env33-c)
  EXPECT_TRUE(std::filesystem::exists(html + "/index.html"));
}

TEST(ImageCoverage, ExampleFolderAndBadPaths) {
  tooltest::TempDir dir;
  const std::string out = dir.path("examples.info");
  const tooltest::Ran r = tooltest::run_linkinit(
      {"image", "--coverage", out, "--coverage-of", tooltest::source_path("examples/register-file")});
  EXPECT_TRUE(r.status == 0 || r.status == 6) << r.err;
  // The pattern asks for a first digit from 1 to 9, so a run that found no scenario in the folder
  // does not pass.
  EXPECT_THAT(r.err, testing::ContainsRegex("over the boots of [1-9][0-9]* scenarios"));
  EXPECT_FALSE(read_lcov(out).empty());

  // The folder must exist, so that its case fails for having no scenario files and not for a bad
  // path.
  std::filesystem::create_directory(dir.path("empty"));
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"image", "--coverage", dir.path("no/such/dir/x.info")}, "no/such/dir"},
      {{"image", "--coverage", dir.path("y.info"), "--coverage-of", dir.path("empty")}, "no scenario files"},
      {{"image", "--coverage-of", "examples"}, "--coverage-of requires --coverage"},
  };
  // A refused command ends with status 2, puts its reason on the error stream and prints nothing
  // on standard output.
  for (const Case& c : cases) {
    const tooltest::Ran bad = tooltest::run_linkinit(c.args);
    EXPECT_EQ(bad.status, 2) << c.says;
    EXPECT_THAT(bad.err, HasSubstr(c.says));
    EXPECT_EQ(bad.out, "");
  }
  // The empty folder is refused before any output file is made.
  EXPECT_FALSE(std::filesystem::exists(dir.path("y.info")));
}

}  // namespace
