// The images the emulated route's tests run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "emu/image.h"
#include "emu/report.h"

namespace emutest {

// Every scenario file under examples/, in name order.
inline std::vector<std::string> example_files() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(LINKINIT_SOURCE_DIR "/examples"))
    if (e.path().extension() == ".toml") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The module's image as the build linked it; fails the test when it is
// missing or older than the host build of the module.
inline std::shared_ptr<const emu::Image> module_image() {
  std::string why;
  auto img = emu::default_image(&why);
  EXPECT_TRUE(img) << why;
  return img;
}

// The serial trace build of the same sources.
inline std::shared_ptr<const emu::Image> debug_image() {
  std::string why;
  auto img = emu::debug_image(&why);
  EXPECT_TRUE(img) << why;
  return img;
}

// Platforms no one wrote by hand: random bytes read by the fuzz harness,
// and the seeds it makes from the examples with a few bytes changed (a
// fixed seed).
inline std::vector<std::vector<uint8_t>> generated_inputs() {
  std::mt19937 rng(20261222);
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < 150; ++i) {
    std::vector<uint8_t> input(64 + rng() % 2048);
    for (uint8_t& b : input) b = uint8_t(rng());
    out.push_back(std::move(input));
  }
  std::vector<std::filesystem::path> seeds;
  for (const auto& e : std::filesystem::directory_iterator(FUZZ_SEEDS))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') seeds.push_back(e.path());
  std::sort(seeds.begin(), seeds.end());
  for (const auto& p : seeds) {
    std::ifstream f(p, std::ios::binary);
    const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    out.push_back(seed);
    for (int k = 0; k < 3 && !seed.empty(); ++k) {
      std::vector<uint8_t> m = seed;
      for (int n = 0; n < 4; ++n) m[rng() % m.size()] = uint8_t(rng());
      out.push_back(std::move(m));
    }
  }
  return out;
}

inline std::string module_elf() { return emu::elf_path_for(emu::default_image_path()); }

}  // namespace emutest
