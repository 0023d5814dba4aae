// The images the emulated route's tests run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image.h"
#include "report.h"

namespace emutest {

// The module's image as the build linked it; fails the test when it is
// missing or older than the host build of the module.
inline std::shared_ptr<const emu::Image> module_image() {
  std::string why;
  auto img = emu::default_image(&why);
  EXPECT_TRUE(img) << why;
  return img;
}

inline std::string module_elf() { return emu::elf_path_for(emu::default_image_path()); }

}  // namespace emutest
