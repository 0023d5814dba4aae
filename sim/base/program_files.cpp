#include "sim/base/program_files.h"

#include <filesystem>
#include <fstream>

namespace sim {

namespace fs = std::filesystem;

namespace {

// The value of a CMakeCache.txt entry "NAME:TYPE=value", or empty.
std::string cache_entry(const fs::path& cache, std::string_view name) {
  std::ifstream in(cache);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, name.size(), name) != 0 || line.size() <= name.size() || line[name.size()] != ':') continue;
    const size_t eq = line.find('=');
    if (eq != std::string::npos) return line.substr(eq + 1);
  }
  return {};
}

std::string joined(const std::string& dir, std::string_view rel) {
  if (dir.empty()) return {};
  return (fs::path(dir) / fs::path(rel)).lexically_normal().string();
}

}  // namespace

std::string program_dir() {
  static const std::string dir = [] {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
  }();
  return dir;
}

std::string build_tree() {
  static const std::string tree = [] {
    const std::string dir = program_dir();
    if (dir.empty()) return std::string();
    const fs::path top = fs::path(dir).parent_path();
    std::error_code ec;
    return fs::is_regular_file(top / "CMakeCache.txt", ec) ? top.string() : std::string();
  }();
  return tree;
}

std::string source_tree() {
  static const std::string tree = [] {
    const std::string build = build_tree();
    return build.empty() ? std::string() : cache_entry(fs::path(build) / "CMakeCache.txt", "linkinit_SOURCE_DIR");
  }();
  return tree;
}

std::string built_or_installed_lib_file(std::string_view path, std::string_view installed) {
  if (const std::string build = build_tree(); !build.empty()) return joined(build, path);
  return joined(joined(program_dir(), LINKINIT_INSTALLED_LIBDIR), installed);
}

std::string source_or_installed_data_file(std::string_view path, std::string_view installed) {
  if (!build_tree().empty()) return joined(source_tree(), path);
  return joined(joined(program_dir(), LINKINIT_INSTALLED_DATADIR), installed);
}

}  // namespace sim
