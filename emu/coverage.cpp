/*
 * Turns execution counts by flash offset into lcov text. ImageProfile gathers the counts,
 * LineMap::load ties instruction offsets to source lines by parsing a disassembly, and lines and
 * lcov fold the counts onto those lines. ImageProfile's begin_call must run before the first
 * count, because it sizes the vector that count indexes without a check.
 */
#include "emu/coverage.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "emu/emulated.h"
#include "emu/image.h"
#include "emu/report.h"
#include "sim/base/files.h"
#include "sim/run/caller.h"

namespace emu {

// One route serves all the scenarios, so its counts add up over them. The return copies the counts
// before the route is destroyed.
std::vector<uint64_t> boot_profile(std::shared_ptr<const Image> image, const std::vector<sim::Scenario>& scenarios) {
  Options opt;
  opt.profile = true;
  EmulatedRoute route(std::move(image), opt);
  for (const sim::Scenario& s : scenarios) sim::Caller(s, route).boot();
  return route.profile();
}

const char* suite_coverage_dir() {
  const char* dir = std::getenv("LINKINIT_IMAGE_COVERAGE");
  return dir && *dir ? dir : nullptr;
}

// The process id and the counter keep the files of parallel processes and of several routes in one
// process apart, as in image-812-0 and image-812-1. The folder is not checked here, so callers
// must first see that suite_coverage_dir is not null.
void write_suite_coverage(const Image& image, const std::vector<uint64_t>& counts) noexcept {
  static std::atomic<unsigned> routes{0};
  try {
    const LineMap map = LineMap::load(elf_path_for(image.bin_path()), image);
    const std::string name =
        std::string(suite_coverage_dir()) + "/image-" + std::to_string(::getpid()) + "-" + std::to_string(routes++);
    sim::write_output_file(name + ".info", map.lcov(counts, "test_suite"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "note: no image coverage from this run: %s\n", e.what());
  }
}

// A route that made no counted call still has an empty vector and writes nothing. The image is
// held by reference and must outlive this object.
ImageProfile::~ImageProfile() {
  if (suite_coverage_dir() && !counts_.empty() && image_.bin_path() == default_image_path())
    write_suite_coverage(image_, counts_);
}

// The vector is filled with zeros only once, so later calls add to the earlier counts.
void ImageProfile::begin_call() {
  base_ = image_.base();
  if (counts_.empty()) counts_.assign(image_.size(), 0);
}

// A source row sets the current file and line, and the instructions after it take them. A symbol
// heading clears the file, so code without line information is not charged to the function before
// it.
LineMap LineMap::load(const std::string& elf, const Image& image) {
  // The disassembly with line numbers is the line table applied to every
  // instruction: "; /path/file.cpp:88" before the instructions of a row.
  int status = 0;
  const std::string out =
      run(quote(LINKINIT_OBJDUMP) + " -d -l --no-show-raw-insn " + quote(elf) + " 2>/dev/null", &status);
  if (status != 0) throw std::runtime_error(elf + ": cannot disassemble the image (" + LINKINIT_OBJDUMP + ")");
  static const std::regex kSource(R"(^; (/.*):([0-9]+)$)");
  static const std::regex kInsn(R"(^([0-9a-f]+):\s)");
  static const std::regex kSymbol(R"(^[0-9a-f]+ <.*>:$)");
  LineMap map;
  std::map<std::string, uint32_t> file_index;
  int file = -1;
  unsigned line = 0;
  std::istringstream in(out);
  std::smatch m;
  for (std::string text; std::getline(in, text);) {
    if (std::regex_match(text, m, kSource)) {
      // A new path gets the next index in files_; a known one keeps its index, and emplace changes
      // nothing.
      auto [it, added] = file_index.emplace(m[1], uint32_t(map.files_.size()));
      if (added) map.files_.push_back(m[1]);
      file = int(it->second);
      line = unsigned(std::stoul(m[2]));
    } else if (std::regex_match(text, kSymbol)) {
      file = -1;
    } else if (file >= 0 && line != 0 && std::regex_search(text, m, kInsn)) {
      const uint64_t addr = std::stoull(m[1], nullptr, 16);
      if (image.contains(addr)) map.insns_.push_back({uint32_t(addr - image.base()), uint32_t(file), line});
    }
  }
  if (map.insns_.empty()) throw std::runtime_error(elf + ": no line table (the image was built without -g)");
  return map;
}

// A line's entry is made before its offset is checked, so lines that never ran appear with 0. The
// count is the maximum, not the sum: instructions run 4, 4 and 2 times give 4, not 10.
std::vector<LineMap::Line> LineMap::lines(const std::vector<uint64_t>& counts) const {
  std::map<std::pair<uint32_t, unsigned>, uint64_t> by_line;
  for (const Insn& i : insns_) {
    uint64_t& n = by_line[{i.file, i.line}];
    if (i.offset < counts.size()) n = std::max(n, counts[i.offset]);
  }
  std::vector<Line> out;
  for (const auto& [key, n] : by_line) out.push_back({files_[key.first], key.second, n});
  // The map is ordered by file index, that is by first appearance in the disassembly; lcov needs
  // each file's lines together and gets them by path.
  std::sort(out.begin(), out.end(),
            [](const Line& a, const Line& b) { return a.file != b.file ? a.file < b.file : a.line < b.line; });
  return out;
}

std::string LineMap::lcov(const std::vector<uint64_t>& counts, const std::string& test_name) const {
  // lcov takes letters, digits and underscores in a test's name.
  std::string name = test_name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  std::string out;
  std::string file;
  size_t found = 0, hit = 0;
  auto end_file = [&] {
    if (file.empty()) return;
    out += "LF:" + std::to_string(found) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
    found = hit = 0;
  };
  for (const Line& l : lines(counts)) {
    if (l.file != file) {
      end_file();
      file = l.file;
      out += "TN:" + name + "\nSF:" + file + "\n";
    }
    out += "DA:" + std::to_string(l.line) + "," + std::to_string(l.count) + "\n";
    ++found;
    hit += l.count != 0;
  }
  // No change of file follows the last one, so its record is closed here.
  end_file();
  return out;
}

}  // namespace emu
