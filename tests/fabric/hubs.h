// Contexts as discovery leaves them, built directly for the routing and
// fabric steps, and the readers the fabric tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/context.h"
#include "tests/support/fixture.h"
#include "tests/support/platform_layout.h"

namespace hubs {

using linkinit::AgentRecord;
using linkinit::LinkContext;
using linkinit::LinkRecord;

using topology::kHubBus;
using topology::kHubId;
using topology::kSocketBus;
using topology::kSocketId;

// Two sockets joined by their links 0; socket i's link 1 to hub i's link 0
// (one hub: to hub 0's link i); with two hubs, the hubs joined by their links 1.
void two_hubs(LinkContext* c, uint8_t revision = 0x13);
void one_hub(LinkContext* c, uint8_t revision = 0x13);

// Every function the agents' blocks use, so that reads return what the test
// put there (0 otherwise) and writes are kept.
void define_functions(fixture::Platform& p);

// "BB:DD.F+OOO" of a register.
std::string reg(unsigned bus, unsigned dev, unsigned fn, unsigned off);
// The trace without the progress scratch register and the final ret.
std::vector<std::string> accesses(const sim::CallResult& r);
// Status byte 2 of every value written to the progress scratch register.
std::vector<unsigned> status2(const sim::CallResult& r);
uint64_t read64(fixture::Platform& p, unsigned bus, unsigned dev, unsigned fn, unsigned off);
void set64(fixture::Platform& p, unsigned bus, unsigned dev, unsigned fn, unsigned off, uint64_t v);

}  // namespace hubs
