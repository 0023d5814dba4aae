// The manual page the build makes with help2man: every subcommand the
// command lists has its section, with every option its help names.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/tools/run_tool.h"

namespace {

std::vector<std::string> subcommands() {
  const tooltest::Ran help = tooltest::run_linkinit({"--help"});
  std::vector<std::string> out;
  // If the heading is missing, find gives npos and substr throws, so a changed help layout fails
  // the test instead of giving an empty list.
  const std::string listing = help.out.substr(help.out.find("Subcommands:\n"));
  std::istringstream in(listing.substr(listing.find('\n') + 1));
  // The list ends at the first blank line. Names start after an indent of two: in "  trace  ..."
  // the next space is at 7, so 7 - 2 = 5 characters are taken.
  for (std::string l; std::getline(in, l) && !l.empty();) out.push_back(l.substr(2, l.find(' ', 2) - 2));
  return out;
}

TEST(ManPage, HasEverySubcommandAndItsOptions) {
  const std::string page_path = std::string(LINKINIT_BINARY_DIR) + "/man/linkinit.1";
  if (!std::filesystem::exists(page_path)) GTEST_SKIP() << "no help2man in this build";
  const std::string page = tooltest::read_file(page_path);
  EXPECT_NE(page.find(".TH LINKINIT \"1\""), std::string::npos);
  const std::vector<std::string> subs = subcommands();
  // Guards the loop below, which would check nothing if the list came out empty.
  ASSERT_GE(subs.size(), 8u);
  // Matches only at the start of a help line, so options mentioned in running text are passed
  // over. From "  -h,--help" group 3 takes "--help".
  const std::regex option("(^|\n) *(-[a-z],)?(--[a-z-]+)");
  for (const std::string& sub : subs) {
    // The closing quote is part of the search, so a longer name with the same beginning does not
    // count.
    EXPECT_NE(page.find(".SS \"linkinit " + sub + "\""), std::string::npos) << sub;
    const tooltest::Ran help = tooltest::run_linkinit({sub, "--help"});
    for (std::sregex_iterator m(help.out.begin(), help.out.end(), option), end; m != end; ++m) {
      std::string opt = (*m)[3];
      // roff writes a hyphen as \- where help2man marks up options
      const bool found = page.find(opt) != std::string::npos ||
                         page.find(std::regex_replace(opt, std::regex("-"), "\\-")) != std::string::npos;
      EXPECT_TRUE(found) << sub << " " << opt;
    }
  }
  EXPECT_EQ(page.find(LINKINIT_BINARY_DIR "/bin/linkinit"), std::string::npos) << "the build's path stays out";
}

// Every variable the command's code reads (its own LINKINIT_ overrides,
// and PATH and TMPDIR where it looks for QEMU and makes a boot's folder)
// is in the page's ENVIRONMENT section and in docs/install.md: an override
// found only by reading the code is one no user finds.
TEST(ManPage, NamesEveryEnvironmentVariableTheCommandReads) {
  const std::string page_path = std::string(LINKINIT_BINARY_DIR) + "/man/linkinit.1";
  if (!std::filesystem::exists(page_path)) GTEST_SKIP() << "no help2man in this build";
  const std::string page = tooltest::read_file(page_path);
  const size_t env = page.find(".SH ENVIRONMENT");
  ASSERT_NE(env, std::string::npos) << "no ENVIRONMENT section";
  const std::string section = page.substr(env, page.find(".SH ", env + 1) - env);
  const std::string install_doc = tooltest::read_file(std::string(LINKINIT_SOURCE_DIR) + "/docs/install.md");
  const std::regex read(R"re(getenv\("([A-Z][A-Z_]+)"\))re");
  std::set<std::string> names;
  for (const char* dir : {"sim", "emu", "qemu", "tools"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(LINKINIT_SOURCE_DIR) + "/" + dir)) {
      if (e.path().extension() != ".cpp") continue;
      const std::string text = tooltest::read_file(e.path().string());
      for (std::sregex_iterator m(text.begin(), text.end(), read), end; m != end; ++m) names.insert((*m)[1]);
    }
  ASSERT_GE(names.size(), 3u) << "the overrides of the images and of QEMU";
  for (const std::string& name : names) {
    // roff writes the underscores as they are; \fB...\fR or .B around the name
    EXPECT_NE(section.find(name), std::string::npos) << name << " is not in the manual page's ENVIRONMENT";
    EXPECT_NE(install_doc.find("`" + name + "`"), std::string::npos) << name << " is not in docs/install.md";
  }
}

}  // namespace
