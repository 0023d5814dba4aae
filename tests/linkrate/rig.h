// A platform laid out by hand for the pre-reset phase: agents and links are
// placed in the context directly (as discovery would leave them), and every
// register function the phase touches exists so that writes stick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records.h"
#include "tests/support/fixture.h"
#include "tests/support/platform_layout.h"

namespace rig {

constexpr uint8_t kSocketBus[2] = {0xFF, 0xFE};
constexpr uint8_t kHubBus[2] = {0x00, 0x40};
constexpr uint16_t kSocketDevice = 0x2C58;  // a family without window-0 trim
constexpr uint16_t kHubDevice = topology::kHubId;

// Defines the socket and hub functions of every present-able agent and the
// scratch register; a function that does not exist would drop the writes.
void define_functions(fixture::Platform& p);

// Two sockets and two hubs, all links up: socket 0 link 0 to socket 1 link 0,
// socket k link 1 to hub k link 0, hub 0 link 1 to hub 1 link 1. The socket
// links toward a hub and the hub-to-hub ends are marked.
void full_platform(linkinit::LinkContext* c, uint8_t hub_revision = 0x13);

// A register as the trace names it: "ff:02.1+054".
std::string at(unsigned bus, unsigned dev, unsigned fn, unsigned off);

// Successive distinct values of status byte 2 in the progress scratch writes.
std::vector<uint8_t> status2_path(const sim::CallResult& r);
// The same for status byte 0.
std::vector<uint8_t> status0_path(const sim::CallResult& r);

// Trace lines that mention the given register ("bb:dd.f+ooo").
std::vector<std::string> accesses_to(const sim::CallResult& r, const std::string& reg);

}  // namespace rig
