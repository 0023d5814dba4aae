/*
 * Builds agent and link records straight into a LinkContext, so that a phase can be tested without
 * running discovery first. add_socket and add_hub fill one agent each through place; the presets
 * place their agents and then hand pairs of link records to connect, which joins them in both
 * directions. Fields that are not set here are not cleared either, so the context must come zeroed
 * for links to start inactive.
 */
#include "tests/support/platform_layout.h"

using namespace linkinit;

namespace topology {

namespace {

struct Block {
  uint8_t dev, fn;
};

// Blocks A..E of links 0 and 1, as the module's link defaults place them.
constexpr Block kNone{255, 255};
constexpr Block kSocketBlocks[2][5] = {{{2, 1}, {2, 0}, kNone, {0, 0}, kNone}, {{2, 5}, {2, 4}, kNone, {0, 0}, kNone}};
// A hub's two links share blocks C, D and E, and C and D are the same function, 16.1; only A and B
// differ between the links.
constexpr Block kHubBlocks[2][5] = {{{13, 0}, {16, 0}, {16, 1}, {16, 1}, {17, 1}},
                                    {{13, 1}, {17, 0}, {16, 1}, {16, 1}, {17, 1}}};

AgentRecord* place(AgentRecord* a, unsigned i, uint8_t bus, uint16_t device_id, uint8_t revision,
                   const Block (&blocks)[2][5]) {
  a->present = 1;
  a->bus = bus;
  a->index = uint8_t(i);
  a->device_id = device_id;
  a->revision = revision;
  a->link_count = 2;
  for (unsigned j = 0; j < 2; ++j) {
    LinkRecord& l = a->links[j];
    l.bus = bus;
    l.index = uint8_t(j);
    const Block(&b)[5] = blocks[j];
    l.dev_a = b[0].dev, l.func_a = b[0].fn;
    l.dev_b = b[1].dev, l.func_b = b[1].fn;
    l.dev_c = b[2].dev, l.func_c = b[2].fn;
    l.dev_d = b[3].dev, l.func_d = b[3].fn;
    l.dev_e = b[4].dev, l.func_e = b[4].fn;
  }
  return a;
}

Agents place_all(LinkContext* c, const Shape& shape, bool second_hub) {
  Agents g;
  for (unsigned i = 0; i < 2; ++i)
    (i ? g.s1 : g.s0) = add_socket(c, i,
                                   {.node_id = shape.socket_node[i],
                                    .local = i == 0 && shape.socket0_local,
                                    .device_id = shape.socket_id,
                                    .revision = shape.socket_revision});
  g.h0 = add_hub(c, 0, {.revision = shape.hub_revision, .node_id = shape.hub_node[0], .bus = shape.hub_bus[0]});
  // With one hub g.h1 stays null.
  if (second_hub)
    g.h1 = add_hub(c, 1, {.revision = shape.hub_revision, .node_id = shape.hub_node[1], .bus = shape.hub_bus[1]});
  return g;
}

}  // namespace

AgentRecord* add_socket(LinkContext* c, unsigned i, const SocketSpec& s) {
  AgentRecord* a =
      place(&c->sockets[i], i, uint8_t(s.bus < 0 ? kSocketBus[i] : s.bus), s.device_id, s.revision, kSocketBlocks);
  a->node_id = s.node_id;
  a->is_local = s.local;
  return a;
}

AgentRecord* add_hub(LinkContext* c, unsigned i, const HubSpec& h) {
  // A negative bus stands for the usual one because 0 is a real bus, that of hub 0. i also indexes
  // two-entry tables, so it must be 0 or 1.
  AgentRecord* a = place(&c->hubs[i], i, uint8_t(h.bus < 0 ? kHubBus[i] : h.bus), kHubId, h.revision, kHubBlocks);
  a->node_id = h.node_id;
  return a;
}

void connect(LinkRecord* a, LinkRecord* b, Join how) {
  a->active = b->active = 1;
  a->peer = address_of(b);
  b->peer = address_of(a);
  if (how.train) a->trained = b->trained = 1;
  if (how.mark) {
    // An end is marked for what its peer is: between a socket and a hub only the socket's end is
    // marked, between two hubs both are, between two sockets neither.
    a->marked = agent_is_hub(owner_of(b));
    b->marked = agent_is_hub(owner_of(a));
  }
}

Agents one_hub(LinkContext* c, const Shape& shape) {
  Agents g = place_all(c, shape, false);
  connect(&g.s0->links[0], &g.s1->links[0], shape.links);
  connect(&g.s0->links[1], &g.h0->links[0], shape.links);
  connect(&g.s1->links[1], &g.h0->links[1], shape.links);
  return g;
}

Agents two_hubs(LinkContext* c, const Shape& shape) {
  Agents g = place_all(c, shape, true);
  connect(&g.s0->links[0], &g.s1->links[0], shape.links);
  connect(&g.s0->links[1], &g.h0->links[0], shape.links);
  connect(&g.s1->links[1], &g.h1->links[0], shape.links);
  connect(&g.h0->links[1], &g.h1->links[1], shape.links);
  return g;
}

Agents full_platform(LinkContext* c, Shape shape) {
  // shape is a copy, so the flags forced on here do not reach the caller's.
  shape.links.mark = shape.links.train = true;
  return two_hubs(c, shape);
}

}  // namespace topology
