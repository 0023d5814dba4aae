// A scenario's [host] as a board's firmware takes it: the options part of
// the HostBlock (offsets 0x000 up to the context) printed as a C99
// designated initializer of LinkinitHostBlock (include/linkinit.h), or as
// the [host] tables of a scenario file. Only options that are not 0 are
// named; the output area is the caller's to clear and is never printed.
#pragma once

#include <string>
#include <vector>

#include "sim/input/scenario.h"

namespace sim {

// A macro named `macro` whose body is the initializer, so that it can
// initialise a LinkinitHostBlock variable or a member of a larger one.
// `source` names the scenario in the header comment; `macro`_ADDRESS is the
// scenario's host.address, where it places the block.
std::string host_options_c(const Scenario& s, const std::string& macro, const std::string& source);

// [host] with address, its scalars, and [[host.agent]], [[host.agent.link]]
// and [[host.agent.link.rate]] tables up to the last one that sets anything.
std::string host_options_toml(const Scenario& s, const std::string& source);

// "host.result_flags = 0x00000001" for each output field the scenario sets:
// what the printed options leave out.
std::vector<std::string> output_fields_set(const Scenario& s);

// True when `name` can be a C macro name: a letter or underscore, then
// letters, digits and underscores.
bool is_c_identifier(const std::string& name);

}  // namespace sim
