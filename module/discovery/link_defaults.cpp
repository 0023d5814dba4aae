// Where each link's register blocks sit: fixed by the kind of agent and the
// link's index, not discovered.
#include "discovery/discovery.h"

namespace linkinit {

namespace {

struct Block {
  uint8_t dev;
  uint8_t fn;
};

constexpr unsigned kBlockCount = 5;  // A..E

// A: physical layer; B: link layer; on a hub, C and D the fabric function both
// links share (D holds the node id) and E the function with register 0xE0; on
// a socket, D is the socket's own device 0.
using LinkBlocks = Block[kBlockCount];

// Where the record keeps each block's device and function, A to E.
struct BlockFields {
  uint8_t LinkRecord::*dev;
  uint8_t LinkRecord::*fn;
};
constexpr BlockFields kBlockFields[kBlockCount] = {
    {&LinkRecord::dev_a, &LinkRecord::func_a}, {&LinkRecord::dev_b, &LinkRecord::func_b},
    {&LinkRecord::dev_c, &LinkRecord::func_c}, {&LinkRecord::dev_d, &LinkRecord::func_d},
    {&LinkRecord::dev_e, &LinkRecord::func_e},
};

constexpr Block kAbsent{255, 255};
constexpr LinkBlocks kLinkDefaults[2][kLinksPerAgent] = {
    // socket
    {{{2, 1}, {2, 0}, kAbsent, {0, 0}, kAbsent}, {{2, 5}, {2, 4}, kAbsent, {0, 0}, kAbsent}},
    // I/O hub
    {{{13, 0}, {16, 0}, {16, 1}, {16, 1}, {17, 1}}, {{13, 1}, {17, 0}, {16, 1}, {16, 1}, {17, 1}}},
};

void set_link_blocks(LinkRecord* l, const LinkBlocks& blocks) {
  for (unsigned b = 0; b < kBlockCount; ++b) {
    l->*kBlockFields[b].dev = blocks[b].dev;
    l->*kBlockFields[b].fn = blocks[b].fn;
  }
}

// Absent agents keep link_count 0 and all-zero links. Link 0's index is the
// cleared context's zero.
void set_agent_link_defaults(AgentRecord* a, const LinkBlocks (&defaults)[kLinksPerAgent]) {
  if (!a->present) return;
  for (unsigned j = 0; j < kLinksPerAgent; ++j) {
    LinkRecord* l = &a->links[j];
    l->bus = a->bus;
    l->index = uint8_t(j);
    set_link_blocks(l, defaults[j]);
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
