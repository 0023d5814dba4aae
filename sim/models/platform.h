// Chip models of a platform, described by a scenario's [platform] section.
#pragma once

#include <memory>
#include <string>

#include "sim/base/toml_fwd.h"
#include "sim/engine/machine.h"
#include "sim/engine/register_file.h"

namespace sim {

struct PlatformDescription;
class ChipModels;

// Throws InputError naming the file, the line and the key.
std::shared_ptr<const PlatformDescription> parse_platform(const toml::table& section, const std::string& source);
// Lays the models over the machine's register file; the dwords that [regs]
// gave (overrides.given()) keep their contents and win over what the models
// would produce. The processor's answers are the scenario's, which the
// loader completed from [platform].
void install_platform(Machine& m, const PlatformDescription& desc, const RegisterFile& overrides);
// The models of a machine, or null when it runs on a register file alone.
ChipModels* chip_models(Machine& m);

}  // namespace sim
