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

// A: physical layer; B: link layer; on a hub, C and D the fabric function both
// links share (D holds the node id) and E the function with register 0xE0; on
// a socket, D is the socket's own device 0.
constexpr Block kAbsent{255, 255};
constexpr Block kLinkDefaults[2][kLinksPerAgent][kBlockCount] = {
    // socket
    {{{2, 1}, {2, 0}, kAbsent, {0, 0}, kAbsent}, {{2, 5}, {2, 4}, kAbsent, {0, 0}, kAbsent}},
    // I/O hub
    {{{13, 0}, {16, 0}, {16, 1}, {16, 1}, {17, 1}}, {{13, 1}, {17, 0}, {16, 1}, {16, 1}, {17, 1}}},
};

// The record keeps the five devices, then the five functions, in block order.
static_assert(offsetof(LinkRecord, dev_e) == offsetof(LinkRecord, dev_a) + kBlockCount - 1 &&
                  offsetof(LinkRecord, func_a) == offsetof(LinkRecord, dev_a) + kBlockCount &&
                  offsetof(LinkRecord, func_e) == offsetof(LinkRecord, func_a) + kBlockCount - 1,
              "block fields");

// Absent agents keep link_count 0 and all-zero links. One copy serves the
// four agents.
[[gnu::noinline]] void set_agent_link_defaults(AgentRecord* a, const Block (&defaults)[kLinksPerAgent][kBlockCount]) {
  if (!a->present) return;
  for (unsigned j = 0; j < kLinksPerAgent; ++j) {
    a->links[j].bus = a->bus;
    a->links[j].index = uint8_t(j);
  }
  for (unsigned b = 0; b < kBlockCount; ++b)
    for (unsigned j = 0; j < kLinksPerAgent; ++j) {
      uint8_t* dev = reinterpret_cast<uint8_t*>(&a->links[j]) + offsetof(LinkRecord, dev_a);
      dev[b] = defaults[j][b].dev;
      dev[kBlockCount + b] = defaults[j][b].fn;
    }
  a->link_count = kLinksPerAgent;
}

}  // namespace

void set_link_defaults(LinkContext* c) {
  for (unsigned k = 0; k < kAgentCount; ++k) set_agent_link_defaults(&c->agents[k], kLinkDefaults[k >= kHub0 ? 1 : 0]);
}

}  // namespace linkinit
