// The shipped image: what it may contain, and the stack it may use.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "emu/emulated.h"
#include "tests/emu/support.h"
#include "tests/support/fixture.h"

namespace {

TEST(Image, NoFloatingPointOrVectorInstructions) {
  EXPECT_EQ(emu::fpu_simd_instructions(emutest::module_elf()), std::vector<std::string>{});
  // The same check on an image that has some finds each of them.
  const auto hits = emu::fpu_simd_instructions(emu::elf_path_for(MISBEHAVE_BIN));
  ASSERT_EQ(hits.size(), 4u);
  const char* expected[] = {"fld1", "fstp", "movd", "emms"};
  for (size_t i = 0; i < hits.size(); ++i) EXPECT_NE(hits[i].find(expected[i]), std::string::npos) << hits[i];
}

TEST(Image, CodeAndReadOnlyDataOnlyWithTheEntryAtTheFlashBase) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  const emu::ElfFacts f = emu::read_elf(emutest::module_elf());
  EXPECT_EQ(f.writable, 0u);
  for (const emu::Section& s : f.sections)
    if (s.alloc) {
      EXPECT_FALSE(s.write) << s.name;
    }
  EXPECT_GT(f.code, 0u);
  EXPECT_EQ(f.entry, img->base());
  EXPECT_EQ(img->entry(), img->base());
}

// The figures of `linkinit image` on the default platform's boot: the
// static worst case fits the budget and bounds every call's painted stack,
// and the exact counts add up.
TEST(Image, FiguresOfTheDefaultPlatformBoot) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  const sim::Scenario s = sim::load_scenario_file(emu::default_platform_path());
  const emu::ImageFigures f = emu::measure_image(img, s);
  EXPECT_TRUE(f.stack.ok) << (f.stack.errors.empty() ? "" : f.stack.errors.front());
  EXPECT_LE(f.stack.bytes, emu::kStackBudget);
  ASSERT_FALSE(f.calls.empty()) << f.boot;
  uint64_t instructions = 0;
  for (const emu::CallFigures& c : f.calls) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.stop, sim::Stop::kRet) << c.fault;
    EXPECT_GT(c.stack_bytes, 0u);
    EXPECT_LE(c.stack_bytes, f.stack.bytes);
    EXPECT_GT(c.accesses, 0u);
    instructions += c.instructions;
  }
  uint64_t profiled = 0;
  for (const auto& fn : f.by_function) profiled += fn.second;
  EXPECT_EQ(profiled, instructions);
  ASSERT_NE(f.measured(), nullptr);
  EXPECT_EQ(f.measured()->exit_code, 0xEA) << f.boot;
}

// The static figure counts the image's own stack-usage files, as the build
// lists them beside it, and not a stale one a removed source left behind.
TEST(Image, StaticStackCountsOnlyTheFilesTheBuildLists) {
  namespace fs = std::filesystem;
  const fs::path elf = emutest::module_elf();
  const fs::path list = fs::path(elf).replace_extension(".su-list");
  ASSERT_TRUE(fs::exists(list));
  const emu::StaticStack built = emu::static_stack(elf, "run_link_init");
  ASSERT_TRUE(built.ok) << (built.errors.empty() ? "" : built.errors.front());

  char pattern[] = "/tmp/linkinit-stack-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  for (const auto& e : fs::directory_iterator(elf.parent_path()))
    if (e.path().extension() == ".su") fs::copy_file(e.path(), dir / e.path().filename());
  const fs::path copy = dir / elf.filename();
  fs::copy_file(elf, copy);
  std::ofstream(dir / "core_entry.su") << "entry.cpp:1:1:run_link_init\t4000\tstatic\n";

  // Without the list every .su beside the image counts, the stale one too.
  EXPECT_GE(emu::static_stack(copy.string(), "run_link_init").bytes, 4000u);
  fs::copy_file(list, dir / list.filename());
  const emu::StaticStack listed = emu::static_stack(copy.string(), "run_link_init");
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ(listed.bytes, built.bytes);
  EXPECT_EQ(listed.path, built.path);

  // Named without a folder, the image and its files are in the current one.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  const emu::StaticStack here = emu::static_stack(copy.filename().string(), "run_link_init");
  const size_t files_here = emu::stack_usage_files(copy.filename().string()).size();
  fs::current_path(cwd);
  EXPECT_TRUE(here.ok) << (here.errors.empty() ? "" : here.errors.front());
  EXPECT_EQ(here.bytes, built.bytes);
  EXPECT_EQ(files_here, emu::stack_usage_files(copy.string()).size());

  fs::remove_all(dir);
}

}  // namespace
