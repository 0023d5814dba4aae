// Runs the built linkinit command with a fixed argument list (no shell) and
// collects what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace tooltest {

struct Ran {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// env, when given, is the whole environment of the command.
Ran run_linkinit(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// A file of the given text in a fresh temporary directory, removed with it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string write(const std::string& name, const std::string& text) const;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

std::string read_file(const std::string& path);
std::string source_path(const std::string& relative);  // within the source tree
std::string example(const std::string& name);          // a file under examples/
std::vector<std::string> lines_of(const std::string& text);

}  // namespace tooltest
