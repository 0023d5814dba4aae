// A board file's host fields against its [platform]: the fields the
// platform determines take values consistent with it when the file leaves
// them out, and an explicit value that contradicts it is named in a warning
// that says what the module will do.
#pragma once

#include <string>
#include <vector>

#include "sim/base/toml_fwd.h"

namespace sim {

struct Scenario;

// For a scenario with a platform: fills host.ecam_base and host.top_bus
// when the document does not give them, and returns one warning per
// contradiction, each "FILE:LINE: KEY: what is wrong; what will happen".
std::vector<std::string> reconcile_host_with_platform(const toml::table& doc, Scenario& s);

}  // namespace sim
