#include "models/platform.h"

#include <toml++/toml.h>

#include "scenario.h"

namespace sim {

struct PlatformSpec {};

std::shared_ptr<const PlatformSpec> parse_platform(const toml::table& section, const std::string& source) {
  throw ScenarioError(source + ":" + std::to_string(section.source().begin.line) +
                      ": platform: chip models are not available in this build");
}

void install_platform(Machine&, const PlatformSpec&, const RegisterFile&) {}

}  // namespace sim
