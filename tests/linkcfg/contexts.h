// The context that discovery would leave, built directly so that a step of
// the post-reset phase can run on it under the machine.
#pragma once

#include <string>
#include <vector>

#include "context/context.h"
#include "tests/support/fixture.h"
#include "tests/support/platform_layout.h"

namespace topo {

using linkinit::AgentRecord;
using linkinit::LinkContext;
using linkinit::LinkRecord;

using topology::kHubBus;
using topology::kSocketBus;

using topology::Agents;
// Sockets joined by their links 0; socket i's link 1 to hub i's link 0, the
// hubs joined by their links 1. Socket 0 runs the module.
Agents two_hubs(LinkContext* c, uint8_t hub_revision = 0x13);
// Sockets joined by their links 0; socket i's link 1 to hub 0's link i.
Agents one_hub(LinkContext* c, uint8_t hub_revision = 0x13);

// Every function the agents' blocks and hub functions use, so that reads
// return what the test put there (0 otherwise) and writes are kept.
void define_functions(fixture::Platform& p);

// The trace without the progress scratch register accesses and the final ret.
std::vector<std::string> accesses(const sim::CallResult& r);
// The configuration writes of accesses(), in order.
std::vector<std::string> writes(const sim::CallResult& r);
// Status bytes 2, 1, 0 in every value written to the progress scratch register.
std::vector<uint32_t> status_writes(const sim::CallResult& r);

}  // namespace topo
