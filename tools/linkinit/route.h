// The --route option shared by the commands that run calls.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "native.h"

namespace tool {

// Adds --route native|emulated (default native) to a subcommand.
void add_route_option(CLI::App* cmd, std::string& route);
// The route by name; throws std::runtime_error when it cannot be had.
std::unique_ptr<sim::Route> make_route(const std::string& name);

}  // namespace tool
