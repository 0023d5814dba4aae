// The --route option shared by the commands that run calls.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "sim/engine/native.h"

namespace tool {

// Adds --route native|emulated (default native) to a subcommand; with_qemu
// also offers qemu, which trace and replay run themselves.
void add_route_option(CLI::App* cmd, std::string& route, bool with_qemu = false);
// Adds --gdb [HOST:]PORT and --wait: the calls run on the emulated route
// with a GDB server for the image (boot, trace and replay).
void add_gdb_options(CLI::App* cmd);
// The route by name; throws std::runtime_error when it cannot be had. With
// --gdb given it is the emulated route, listening for the debugger.
std::unique_ptr<sim::Route> make_route(const std::string& name);
// The files the route reads (the firmware image and its symbol map on the
// emulated route), for the outputs to stay clear of.
std::vector<std::string> route_inputs(const std::string& name);
// Whether the command line gave --gdb, for a route that cannot serve it.
bool gdb_requested();

}  // namespace tool
