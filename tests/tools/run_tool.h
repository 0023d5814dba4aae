// Runs the built linkinit command with a fixed argument list (no shell) and
// collects what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tooltest {

struct Ran {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

// env, when given, is the whole environment of the command.
Ran run_linkinit(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// A fresh temporary directory, removed with what the test wrote in it.
using fixture::TempDir;

using fixture::read_file;
std::string source_path(const std::string& relative);  // within the source tree
std::string example(const std::string& name);          // a file under examples/
std::vector<std::string> lines_of(const std::string& text);

}  // namespace tooltest
