// The shipped image: what it may contain, and the stack it may use.
#include <gtest/gtest.h>

#include <filesystem>

#include "emulated.h"
#include "fixture.h"
#include "support.h"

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
    if (s.alloc) EXPECT_FALSE(s.write) << s.name;
  EXPECT_GT(f.code, 0u);
  EXPECT_EQ(f.entry, img->base());
  EXPECT_EQ(img->entry(), img->base());
}

// The static worst case bounds every call the examples make, and fits the
// budget.
TEST(Image, StackWithinBudgetStaticallyAndMeasured) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  const emu::StaticStack s = emu::static_stack(emutest::module_elf(), "run_link_init");
  EXPECT_TRUE(s.ok) << (s.errors.empty() ? "" : s.errors.front());
  EXPECT_LE(s.bytes, emu::kStackBudget);
  emu::EmulatedRoute route(img);
  uint32_t deepest = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(LINKINIT_SOURCE_DIR "/examples")) {
    if (e.path().extension() != ".toml") continue;
    const sim::Scenario sc = sim::load_scenario_file(e.path().string());
    sim::Machine m = sim::make_machine(sc);
    route.call(m, sc.address, sc.block);
    EXPECT_LE(route.last_call().stack_bytes, s.bytes) << e.path();
    deepest = std::max(deepest, route.last_call().stack_bytes);
  }
  EXPECT_GT(deepest, 0u);
}

}  // namespace
