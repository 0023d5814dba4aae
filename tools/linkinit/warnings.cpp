#include <iostream>

#include "commands.h"

namespace tool {

void print_warnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::cerr << "linkinit: warning: " << w << "\n";
}

}  // namespace tool
