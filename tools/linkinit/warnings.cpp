/*
 * Prints each warning on its own standard error line, passed through sim::printable first.
 */
#include <iostream>

#include "sim/base/text.h"
#include "tools/linkinit/commands.h"

namespace tool {

void print_warnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::cerr << "linkinit: warning: " << sim::printable(w) << "\n";
}

}  // namespace tool
