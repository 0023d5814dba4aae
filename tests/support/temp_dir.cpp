/*
 * Gives a test a directory of its own under /tmp, with ways to fill and inspect it. The destructor
 * removes it with its contents, so a path returned by write is good only while the object lives.
 * Two results of snapshot can be compared to show whether anything in the tree changed between
 * them.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fixture {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TempDir::TempDir() {
  char name[] = "/tmp/linkinit-test-XXXXXX";
  if (!mkdtemp(name)) throw std::runtime_error("cannot make a temporary directory");
  path_ = name;
}

TempDir::~TempDir() {
  // Taking an error code keeps remove_all from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  const fs::path p = path_ / name;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

std::set<std::string> TempDir::entries() const {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(path_)) out.insert(e.path().lexically_relative(path_).string());
  return out;
}

std::map<std::string, std::string> TempDir::snapshot() const {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(path_)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    // The inode number shows a file that was replaced by another with the same content.
    std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size);
    if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      facts += " " + ss.str();
    }
    out[e.path().lexically_relative(path_).string()] = facts;
  }
  return out;
}

}  // namespace fixture
