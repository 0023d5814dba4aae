// A fresh directory under /tmp for one test, removed with everything in it
// when the test ends: where commands are run and their files are written.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace fixture {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in the directory.
  std::string path(const std::string& name) const { return (path_ / name).string(); }
  std::string operator/(const std::string& name) const { return path(name); }
  // Writes `text` to `name`, making the folders on the way; returns its path.
  std::string write(const std::string& name, const std::string& text) const;
  // Every entry below the directory, relative to it.
  std::set<std::string> entries() const;
  // Every entry with its kind, mode, inode and contents: what "nothing
  // written or replaced" compares.
  std::map<std::string, std::string> snapshot() const;

 private:
  std::filesystem::path path_;
};

// The whole of a file, byte for byte; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace fixture
