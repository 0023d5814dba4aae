#include <iostream>

#include "commands.h"
#include "text.h"

namespace tool {

void print_warnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::cerr << "linkinit: warning: " << sim::printable(w) << "\n";
}

}  // namespace tool
