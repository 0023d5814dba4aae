// Bad input: a scenario, a platform section, a dump, a capture, a report or
// a path the user gave. One message names the file, the line where it is
// known and the key, and says what was expected; the command prints it and
// exits non-zero, having written nothing.
#pragma once

#include <stdexcept>

namespace sim {

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sim
