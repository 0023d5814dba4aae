// Contexts laid out as discovery leaves them, built directly so that one
// phase can run on them: agents placed with their link blocks where the
// module puts them, link ends joined, and presets for the platforms the
// phase tests use.
#pragma once

#include <cstdint>

#include "context/context.h"
#include "tests/support/fixture.h"

namespace topology {

using linkinit::AgentRecord;
using linkinit::LinkContext;
using linkinit::LinkRecord;

constexpr uint8_t kSocketBus[2] = {0xFF, 0xFE};
constexpr uint8_t kHubBus[2] = {0x00, 0x80};
constexpr uint16_t kSocketId = 0x2C41;  // neither of the families the phases single out
constexpr uint16_t kHubId = 0x3420;

// Who a socket or a hub is. A bus of -1 is the agent's usual bus
// (kSocketBus[i], kHubBus[i]).
struct SocketSpec {
  uint8_t node_id = 0;
  bool local = false;
  uint16_t device_id = kSocketId;
  uint8_t revision = 1;
  int bus = -1;
};
struct HubSpec {
  uint8_t revision = 0x13;
  uint8_t node_id = 0;
  int bus = -1;
};

// Socket or hub i, present, with both link blocks at their fixed places; no
// link active.
AgentRecord* add_socket(LinkContext* c, unsigned i, const SocketSpec& s = {});
AgentRecord* add_hub(LinkContext* c, unsigned i, const HubSpec& h = {});

// Both ends active and each other's peer; optionally trained, and marked as
// discovery marks them (an end whose far end is a hub).
struct Join {
  bool mark = false;
  bool train = false;
};
void connect(LinkRecord* a, LinkRecord* b, Join how = {});

// Who sits where in a preset, and how its links are joined.
struct Shape {
  uint8_t hub_bus[2] = {kHubBus[0], kHubBus[1]};
  uint16_t socket_id = kSocketId;
  uint8_t socket_revision = 1;
  uint8_t hub_revision = 0x13;
  uint8_t socket_node[2] = {0, 0};
  uint8_t hub_node[2] = {0, 0};
  bool socket0_local = false;
  Join links;
};

struct Agents {
  AgentRecord *s0 = nullptr, *s1 = nullptr, *h0 = nullptr, *h1 = nullptr;
};

// Two sockets joined by their links 0, socket i's link 1 to hub 0's link i.
Agents one_hub(LinkContext* c, const Shape& shape);
// Two sockets joined by their links 0, socket i's link 1 to hub i's link 0,
// the hubs joined by their links 1.
Agents two_hubs(LinkContext* c, const Shape& shape);
// Two hubs with every link trained and marked as discovery leaves them.
Agents full_platform(LinkContext* c, Shape shape);

}  // namespace topology
