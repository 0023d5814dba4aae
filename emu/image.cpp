/*
 * Turns a flat firmware binary and its symbol map into a checked image, then answers lookups
 * between addresses and names. Loading reads the bytes, splits the map into linker values and
 * addresses, settles where the flash starts, and keeps the symbols inside it in address order,
 * which the binary searches by address rely on. The two process-wide loaders pick a path, turn
 * down a stale build, and cache either the image or the reason there is none.
 */
#include "emu/image.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "sim/base/files.h"
#include "sim/base/hex.h"
#include "sim/base/program_files.h"
#include "sim/engine/layout.h"

namespace emu {

namespace {

// Needs 64 bits: the value is one more than a uint32_t can hold.
constexpr uint64_t kFourGiB = uint64_t(1) << 32;
constexpr uint32_t kPage = 0x1000;

}  // namespace

// A name that does not demangle, such as a plain C one, comes back unchanged.
std::string readable_name(const std::string& mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || d == nullptr) return mangled;
  std::string s(d);
  // The demangler allocates its result with malloc, so it is freed here once copied.
  std::free(d);
  // Drop the parameter list: the parentheses that close the name, not those
  // of "(anonymous namespace)".
  size_t end = s.rfind(')');
  if (end == std::string::npos) return s;
  // Walks back from the last ')' to the '(' that balances it. For "f(int (*)(char))" the depth
  // runs 1, 2, 1, 2, 1, 0 and the cut leaves "f"; a trailing " const" goes too. The test for 0
  // stops the unsigned index from wrapping.
  for (int depth = 0; end != std::string::npos; --end) {
    if (s[end] == ')') ++depth;
    if (s[end] == '(' && --depth == 0) return s.substr(0, end);
    if (end == 0) break;
  }
  return s;
}

Image Image::load(const std::string& bin_path, const std::string& syms_path) {
  Image img;
  img.bin_path_ = bin_path;
  // This build places the module in flash of its LINKINIT_FLASH_SIZE.
  const std::string bin = sim::read_input_file(bin_path, "firmware image", sim::kFlashSize);
  img.bytes_.assign(bin.begin(), bin.end());

  std::istringstream syms(sim::read_input_file(syms_path, "image's symbol map"));
  std::vector<Symbol> all;
  std::string line;
  int line_no = 0;
  while (std::getline(syms, line)) {
    ++line_no;
    std::istringstream in(line);
    std::string addr, type, name;
    // A blank line is refused as well; fields after the third are ignored.
    if (!(in >> addr >> type >> name))
      throw std::runtime_error(syms_path + ":" + std::to_string(line_no) + ": expected ADDRESS TYPE NAME");
    const uint32_t a = uint32_t(std::strtoull(addr.c_str(), nullptr, 16));
    // Absolute symbols are values, not places, so they stay out of the list that address lookups
    // search.
    if (type == "A" || type == "a")
      img.absolutes_.push_back({a, name});
    else
      all.push_back({a, name});
  }

  // The linker script says where the flash starts; an image linked without
  // it ends at 4 GiB.
  const uint64_t size = img.bytes_.size();
  // Without FLASH_BASE a 64 KiB image starts at 0x100000000 - 0x10000 = 0xFFFF0000.
  const uint64_t base = img.absolute("FLASH_BASE") ? img.absolute("FLASH_BASE") : kFourGiB - size;
  // The sum is done in 64 bits, so an image ending exactly at 4 GiB gives 0x100000000 and passes
  // instead of wrapping to 0.
  if (size == 0 || size % kPage != 0 || base % kPage != 0 || base + size > kFourGiB)
    throw std::runtime_error(bin_path + ": the image is " + std::to_string(size) + " bytes at " +
                             sim::hex0x(uint32_t(base), 8) +
                             ", not whole 4 KiB pages of flash ending at or below 4 GiB");
  if (const uint32_t want = img.absolute("FLASH_SIZE"); want != 0 && want != size)
    throw std::runtime_error(bin_path + ": the image is " + std::to_string(size) + " bytes, its symbol map " +
                             syms_path + " says FLASH_SIZE " + std::to_string(want));
  // Must be set before the loop below, because contains() reads it. The checks above keep base at
  // or below 0xFFFFF000, so the cast loses nothing.
  img.base_ = uint32_t(base);
  for (const Symbol& s : all)
    if (img.contains(s.addr)) img.symbols_.push_back(s);
  // Stable, so symbols sharing an address keep their order in the map; a lookup by address then
  // names the last of them.
  std::stable_sort(img.symbols_.begin(), img.symbols_.end(),
                   [](const Symbol& x, const Symbol& y) { return x.addr < y.addr; });
  // Searches the filtered list, so an entry point outside the flash counts as missing too.
  img.entry_ = img.symbol("run_link_init");
  if (img.entry_ == 0) throw std::runtime_error(syms_path + ": the symbol map has no run_link_init");
  return img;
}

uint32_t Image::symbol(const std::string& name) const {
  for (const Symbol& s : symbols_)
    if (s.name == name) return s.addr;
  return 0;
}

// A value defined as 0 looks the same as an absent one.
uint32_t Image::absolute(const std::string& name) const {
  for (const Symbol& s : absolutes_)
    if (s.name == name) return s.addr;
  return 0;
}

std::string Image::symbol_name(uint32_t addr) const {
  // Finds the first symbol above addr; the one before it is the nearest at or below. With symbols
  // at 0xFFFF0000 and 0xFFFF0040, address 0xFFFF0010 finds the second and steps back to the first.
  // At begin() there is nothing to step back to.
  auto it =
      std::upper_bound(symbols_.begin(), symbols_.end(), addr, [](uint32_t a, const Symbol& s) { return a < s.addr; });
  return it == symbols_.begin() || !contains(addr) ? std::string() : readable_name(std::prev(it)->name);
}

std::string Image::describe(uint32_t addr) const {
  std::string out = sim::hex0x(addr, 8);
  if (!contains(addr)) return out + " (outside the flash)";
  auto it =
      std::upper_bound(symbols_.begin(), symbols_.end(), addr, [](uint32_t a, const Symbol& s) { return a < s.addr; });
  if (it == symbols_.begin()) return out + " (no symbol)";
  --it;
  return out + " (" + readable_name(it->name) + (addr == it->addr ? "" : "+" + sim::hex0x(addr - it->addr)) + ")";
}

std::string syms_path_for(const std::string& bin_path) {
  std::filesystem::path p(bin_path);
  p.replace_extension(".syms");
  return p.string();
}

std::string default_image_path() {
  // An empty variable counts as unset here.
  if (const char* env = std::getenv("LINKINIT_IMAGE"); env && *env) return env;
  return sim::built_or_installed_lib_file(LINKINIT_BUILT_FIRMWARE_BIN, LINKINIT_INSTALLED_FIRMWARE_BIN);
}

namespace {

// The build's own image is stale when the host build of the module holds a
// change of a source file that the image does not: comparing the routes on
// it would report that change as a difference. A source changed after both
// were built leaves them equally old, which is fine. An installed image has
// no sources beside it and is what it is.
std::string staleness(const std::string& bin) {
  namespace fs = std::filesystem;
  const std::string build = sim::build_tree();
  const std::string source = sim::source_tree();
  if (build.empty() || source.empty()) return {};
  std::error_code ec;
  const auto image = fs::last_write_time(bin, ec);
  // An image whose time cannot be read is not called stale; loading it then reports the real
  // trouble.
  if (ec) return {};
  const auto host = fs::last_write_time(fs::path(build) / LINKINIT_BUILT_MODULE_LIB, ec);
  if (ec) return {};
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(source) / "module", ec)) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h" && ext != ".ld") continue;
    const auto changed = entry.last_write_time(ec);
    // With the image from 10:00 and the host build from 10:10, a source changed at 10:05 makes the
    // image stale, while one changed at 10:15 is in neither.
    if (!ec && changed > image && changed <= host)
      return bin + " is older than " + entry.path().string() +
             ", which the host build has; rebuild the firmware target";
  }
  return {};
}

}  // namespace

std::shared_ptr<const Image> default_image(std::string* why) {
  static std::once_flag once;
  static std::shared_ptr<const Image> image;
  static std::string reason;
  // Failures are caught inside the lambda: an exception leaving it would keep the flag unset, and
  // the next caller would load again.
  std::call_once(once, [] {
    const std::string bin = default_image_path();
    try {
      if (!std::getenv("LINKINIT_IMAGE")) reason = staleness(bin);
      if (reason.empty()) image = std::make_shared<const Image>(Image::load(bin, syms_path_for(bin)));
    } catch (const std::exception& e) {
      reason = e.what();
    }
  });
  if (why) *why = reason;
  return image;
}

std::string debug_image_path() {
  return sim::built_or_installed_lib_file(LINKINIT_BUILT_FIRMWARE_DEBUG_BIN, LINKINIT_INSTALLED_FIRMWARE_DEBUG_BIN);
}

// Keeps its own flag, image and reason, apart from default_image(). No environment variable
// overrides this path, so the age check always runs.
std::shared_ptr<const Image> debug_image(std::string* why) {
  static std::once_flag once;
  static std::shared_ptr<const Image> image;
  static std::string reason;
  std::call_once(once, [] {
    const std::string bin = debug_image_path();
    try {
      reason = staleness(bin);
      if (reason.empty()) image = std::make_shared<const Image>(Image::load(bin, syms_path_for(bin)));
    } catch (const std::exception& e) {
      reason = e.what();
    }
  });
  if (why) *why = reason;
  return image;
}

}  // namespace emu
