// Where each link's register blocks sit: fixed by the kind of agent and the
// link's index, not discovered.
#include <stddef.h>

#include "discovery/discovery.h"

namespace linkinit {

namespace {

struct Block {
  uint8_t dev;
  uint8_t fn;
};

constexpr unsigned kBlockCount = 5;  // A..E

// A link's blocks as the record keeps them: the five devices, then the five
// functions, in block order.
struct LinkBlocks {
  uint8_t dev[kBlockCount];
  uint8_t fn[kBlockCount];
};
static_assert(offsetof(LinkRecord, dev_e) == offsetof(LinkRecord, dev_a) + kBlockCount - 1 &&
                  offsetof(LinkRecord, func_a) == offsetof(LinkRecord, dev_a) + kBlockCount &&
                  offsetof(LinkRecord, func_e) == offsetof(LinkRecord, func_a) + kBlockCount - 1,
              "block fields");

constexpr LinkBlocks blocks(Block a, Block b, Block c, Block d, Block e) {
  return {{a.dev, b.dev, c.dev, d.dev, e.dev}, {a.fn, b.fn, c.fn, d.fn, e.fn}};
}

// A: physical layer; B: link layer; on a hub, C and D the fabric function both
// links share (D holds the node id) and E the function with register 0xE0; on
// a socket, D is the socket's own device 0.
constexpr Block kAbsent{255, 255};
constexpr LinkBlocks kLinkDefaults[2][kLinksPerAgent] = {
    // socket
    {blocks({2, 1}, {2, 0}, kAbsent, {0, 0}, kAbsent), blocks({2, 5}, {2, 4}, kAbsent, {0, 0}, kAbsent)},
    // I/O hub
    {blocks({13, 0}, {16, 0}, {16, 1}, {16, 1}, {17, 1}), blocks({13, 1}, {17, 0}, {16, 1}, {16, 1}, {17, 1})},
};

// Absent agents keep link_count 0 and all-zero links. One copy serves the
// four agents.
[[gnu::noinline]] void set_agent_link_defaults(AgentRecord* a, const LinkBlocks (&defaults)[kLinksPerAgent]) {
  if (!a->present) return;
  // Link 0's index is the cleared context's zero.
  a->links[0].bus = a->bus;
  a->links[1].bus = a->bus;
  a->links[1].index = 1;
  // Byte by byte over both links at once: the smallest copy.
  for (unsigned b = 0; b < sizeof(LinkBlocks); ++b)
    for (unsigned j = 0; j < kLinksPerAgent; ++j) {
      uint8_t* record = &a->links[j].dev_a;
      record[b] = reinterpret_cast<const uint8_t*>(&defaults[j])[b];
    }
  a->link_count = kLinksPerAgent;
}

}  // namespace

void set_link_defaults(LinkContext* c) {
  // Two sockets, then two hubs: agent k takes half k / 2 of the table.
  static_assert(kHub0 == kAgentCount / 2, "sockets and hubs halve the agents");
  for (unsigned k = 0; k < kAgentCount; ++k) set_agent_link_defaults(&c->agents[k], kLinkDefaults[k / kHub0]);
}

}  // namespace linkinit
