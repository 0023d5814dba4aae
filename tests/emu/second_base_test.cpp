// The module linked at a second place in flash, away from the top of the
// 4 GiB space: the emulated route, the image figures and every example run
// on it as on the image at the default base.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "emu/compare.h"
#include "emu/emulated.h"
#include "emu/report.h"
#include "sim/run/caller.h"
#include "tests/emu/support.h"

namespace {

constexpr uint32_t kSecondBase = 0xFFF00000;

std::shared_ptr<const emu::Image> second_image() {
  return std::make_shared<const emu::Image>(emu::Image::load(SECOND_BASE_BIN, emu::syms_path_for(SECOND_BASE_BIN)));
}

TEST(SecondBase, TheImageSitsWhereTheBuildPutIt) {
  auto img = second_image();
  EXPECT_EQ(img->base(), kSecondBase);
  EXPECT_EQ(img->size(), 0x8000u);
  EXPECT_EQ(img->entry(), kSecondBase);
  EXPECT_FALSE(img->contains(0xFFFFFFF0u));
  EXPECT_EQ(img->symbol_name(kSecondBase), "run_link_init");
  EXPECT_EQ(emu::read_elf(emu::elf_path_for(SECOND_BASE_BIN)).entry, kSecondBase);
}

// Every example booted by the caller on both images: the same calls with
// the same traces and final blocks, the same resets and the same end.
TEST(SecondBase, EveryExampleBootsAsOnTheDefaultImage) {
  auto top = emutest::module_image();
  ASSERT_TRUE(top);
  ASSERT_NE(top->base(), kSecondBase);
  emu::EmulatedRoute on_top(top), on_second(second_image());
  const std::vector<std::string> files = emutest::example_files();
  ASSERT_GT(files.size(), 20u);
  sim::CallerOptions opt;
  opt.trace = true;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const sim::Scenario s = sim::load_scenario_file(f);
    const sim::BootReport a = sim::Caller(s, on_top, opt).boot(), b = sim::Caller(s, on_second, opt).boot();
    EXPECT_EQ(a.end, b.end) << a.why << " / " << b.why;
    ASSERT_EQ(a.calls.size(), b.calls.size());
    for (size_t i = 0; i < a.calls.size(); ++i) {
      EXPECT_EQ(emu::first_difference(a.calls[i].result, b.calls[i].result), "") << "call " << i + 1;
      EXPECT_EQ(a.calls[i].reset, b.calls[i].reset) << "call " << i + 1;
    }
  }
}

// The image figures follow the image: the flash it reports, the symbols of
// the static stack walk and the exact counts per call.
TEST(SecondBase, ImageFiguresOfTheDefaultPlatform) {
  const emu::ImageFigures top =
      emu::measure_image(emutest::module_image(), sim::load_scenario_file(emu::default_platform_path()));
  const emu::ImageFigures f = emu::measure_image(second_image(), sim::load_scenario_file(emu::default_platform_path()));
  EXPECT_EQ(f.flash_base, kSecondBase);
  EXPECT_EQ(f.flash_size, 0x8000u);
  EXPECT_TRUE(f.stack.ok) << (f.stack.errors.empty() ? "" : f.stack.errors.front());
  EXPECT_EQ(f.stack.bytes, top.stack.bytes);
  EXPECT_EQ(f.code + f.rodata, top.code + top.rodata);
  ASSERT_EQ(f.calls.size(), top.calls.size()) << f.boot;
  for (size_t i = 0; i < f.calls.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(f.calls[i].stop, sim::Stop::kRet) << f.calls[i].fault;
    EXPECT_EQ(f.calls[i].exit_code, top.calls[i].exit_code);
    EXPECT_EQ(f.calls[i].accesses, top.calls[i].accesses);
    EXPECT_EQ(f.calls[i].stack_bytes, top.calls[i].stack_bytes);
  }
}

}  // namespace
