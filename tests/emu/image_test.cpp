// The shipped image: what it may contain, and the stack it may use.
#include <gtest/gtest.h>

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

}  // namespace
