// The file that stands behind the configuration window in QEMU: 256 MiB,
// one MiB per bus, a memory device's BAR placed at the scenario's ecam_base.
// A function the register file holds keeps its bytes, every other function
// on a bus an agent can sit on reads all ones, as an empty slot does. The
// other buses are holes: the file takes the disk or memory of a few buses,
// not of the whole window.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/input/scenario.h"

namespace qemu {

constexpr unsigned kBusSize = 1u << 20;
constexpr unsigned kBuses = 256;

// The buses the file holds: every bus with a function in the register file,
// and the buses the platform's agents sit on: I/O hub 0 on bus 0, the
// sockets on top_bus and the bus below it, I/O hub 1 on the bus I/O hub 0's
// second-hub register names. A bus outside the set reads zeros in QEMU
// where it reads all ones in the simulator; the module addresses none.
std::bitset<kBuses> window_buses(const sim::Scenario& s);

// One bus as the file first holds it.
std::vector<char> window_bus(const sim::Scenario& s, const std::bitset<kBuses>& buses, unsigned bus);

// Writes the file into fd, an empty regular file or memory file: sets its
// size to the whole window and writes the buses of window_buses, leaving the
// rest unallocated. False with errno set when a write fails.
bool write_window(int fd, const sim::Scenario& s);

// QEMU's option syntax: a value that holds a comma doubles it.
std::string option_value(const std::string& value);

// The arguments that place the file at the caller's BAR: the memory backend
// and the memory device at bus 0, device 0x10 (examples/firmware/
// caller_config.h, CALLER_BAR_DEVICE).
std::vector<std::string> window_arguments(const std::string& file);

}  // namespace qemu
