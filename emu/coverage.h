// Line coverage of the firmware image's own code: the instructions a set of
// calls executed, mapped to source lines through the line table of
// firmware.elf, written as an lcov tracefile that genhtml renders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/input/scenario.h"

namespace emu {

class Image;

// Executions by offset in the flash over the boot of each scenario (the
// caller's calls with their resets between), on the image.
std::vector<uint64_t> boot_profile(std::shared_ptr<const Image> image, const std::vector<sim::Scenario>& scenarios);

// With LINKINIT_IMAGE_COVERAGE naming a folder, every emulated route counts
// what it executes and leaves a tracefile there when it goes away, so a run
// of the test suite gives the coverage of all its calls on the image.
const char* suite_coverage_dir();
// Never throws: a route going away must not fail the program.
void write_suite_coverage(const Image& image, const std::vector<uint64_t>& counts) noexcept;

// What an emulated route counts for coverage: executed instructions by
// offset in the flash, summed over the calls made with Options::profile.
// With LINKINIT_IMAGE_COVERAGE set, the counts of the build's release image
// go to a tracefile when the route goes away (test images and the debug
// build have code of their own).
class ImageProfile {
 public:
  explicit ImageProfile(const Image& image) : image_(image) {}
  ~ImageProfile();
  ImageProfile(const ImageProfile&) = delete;
  ImageProfile& operator=(const ImageProfile&) = delete;

  // Before a call that counts.
  void begin_call();
  // An instruction at addr, in the flash, executed once more.
  void count(uint64_t addr) { ++counts_[addr - base_]; }
  const std::vector<uint64_t>& counts() const { return counts_; }

 private:
  const Image& image_;
  uint64_t base_ = 0;
  std::vector<uint64_t> counts_;
};

class LineMap {
 public:
  // Reads the line table of the image's .elf once. Throws std::runtime_error
  // naming the file when it has none.
  static LineMap load(const std::string& elf, const Image& image);

  struct Line {
    std::string file;
    unsigned line;
    uint64_t count;  // the most any of its instructions executed
  };
  // Every source line with code in the image, by file and line, with the
  // counts of EmulatedRoute::profile() (executions by offset in the flash).
  std::vector<Line> lines(const std::vector<uint64_t>& counts) const;
  // The tracefile of those lines.
  std::string lcov(const std::vector<uint64_t>& counts, const std::string& test_name) const;

 private:
  struct Insn {
    uint32_t offset;  // in the flash
    uint32_t file;    // index in files_
    unsigned line;
  };
  std::vector<std::string> files_;
  std::vector<Insn> insns_;
};

}  // namespace emu
