// Chip models of a platform, described by a scenario's [platform] section.
#pragma once

#include <memory>
#include <string>

#include "machine.h"
#include "register_file.h"

namespace toml {
inline namespace v3 {
class table;
}
}  // namespace toml

namespace sim {

struct PlatformSpec;

// Throws ScenarioError naming the file and key.
std::shared_ptr<const PlatformSpec> parse_platform(const toml::table& section, const std::string& source);
// Lays the models over the machine's register file; [regs] entries (overrides)
// win over what the models produce.
void install_platform(Machine& m, const PlatformSpec& spec, const RegisterFile& overrides);

}  // namespace sim
