// Node ids of the sockets, and the peer pointers that join the two ends of
// every link.
#include "context/context.h"
#include "core/codes.h"
#include "discovery/discovery.h"
#include "platform/report.h"
#include "regs/link_b.h"

namespace linkinit {

namespace {

// A hub link's peer report: bits 8..12 of the peer word are the upper bits of
// the far end's node id, the position of the first nonzero peer byte its port.
constexpr unsigned kPortBits = 3;
constexpr uint8_t kPortMask = 7;

uint8_t peer_node_id(const LinkRecord* l, int8_t port) {
  return uint8_t((link_layer::kPeerNodeHigh.get(l->peer_word) << kPortBits) + (uint8_t(port) & kPortMask));
}

void join(LinkRecord* a, LinkRecord* b) {
  a->peer = address_of(b);
  b->peer = address_of(a);
}

// Position 0..7 of the first nonzero peer byte, -1 when all are zero.
int8_t peer_port_index(const LinkRecord* link) {
  for (unsigned k = 0; k < sizeof link->peer_bytes; ++k)
    if (link->peer_bytes[k]) return int8_t(k);
  return -1;
}

// The node id a hub link reports for its far end; an all-zero report names
// port 7. Out of line: the socket node ids and the two-hub pairing share it.
[[gnu::noinline]] uint8_t reported_node_id(const LinkRecord* l) { return peer_node_id(l, peer_port_index(l)); }

bool reports_no_port(const LinkRecord* l) {
  uint64_t bytes;
  __builtin_memcpy(&bytes, l->peer_bytes, sizeof bytes);
  return bytes == 0;
}

// The first of an agent's links, in index order up to link_count, whose mark
// is as given, whether active or not; null when none is.
[[gnu::noinline]] LinkRecord* first_link_marked_as(AgentRecord* agent, bool marked) {
  for (unsigned j = 0; j < agent->link_count; ++j)
    if ((agent->links[j].marked != 0) == marked) return &agent->links[j];
  return nullptr;
}

LinkRecord* first_marked_link(AgentRecord* agent) { return first_link_marked_as(agent, true); }
LinkRecord* first_unmarked_link(AgentRecord* agent) { return first_link_marked_as(agent, false); }

// The link to the hub of the first present socket with this node id; null
// when no socket has it or the socket has no such link.
LinkRecord* link_to_hub_of_node(LinkContext* c, uint8_t node) {
  for (AgentRecord& s : c->sockets)
    if (s.present && s.node_id == node) return first_marked_link(&s);
  return nullptr;
}

// Link 0 of an agent unless it is marked as leading to a hub, then link 1. A
// hub has exactly one link marked, the one to the other hub. A choice of two
// addresses, which is smaller than indexing the links by the mark.
LinkRecord* link_off_hub(AgentRecord* a) { return a->links[0].marked ? &a->links[1] : &a->links[0]; }

// The active links of a present socket: the one marked as leading to the hub
// faces to_hub, the others face the other socket's link that does not lead to
// the hub, unless a single socket runs. Both far ends are chosen before the
// loop. One copy serves both sockets, and it removes its stack argument
// itself, which saves the adjustment at each call.
[[gnu::noinline]] LINKINIT_CALLEE_POPS void pair_socket_links(const LinkContext* c, AgentRecord* s, LinkRecord* to_hub,
                                                              AgentRecord* other) {
  if (!s->present) return;
  LinkRecord* const to_other_socket = is_single_socket_mode(c) ? nullptr : link_off_hub(other);
  for (unsigned j = 0; j < s->link_count; ++j) {
    LinkRecord* l = &s->links[j];
    LinkRecord* far = l->marked ? to_hub : to_other_socket;
    if (l->active && far) join(l, far);
  }
}

}  // namespace

// A socket's node id is what the hub link facing it reports about its peer:
// with two hubs, the link of the socket's own hub that does not lead to the
// other hub; with one hub, the hub link of the socket's index. The facing
// link must be active.
void assign_socket_node_id(LinkContext* c, AgentRecord* socket) {
  const unsigned i = socket->index & 1;
  const LinkRecord* facing = second_hub_present(c) ? link_off_hub(&c->hubs[i]) : &c->hubs[0].links[i];
  if (!facing->active) return;
  if (reports_no_port(facing)) fatal_halt(c, fatal::kDiscoveryMajor, fatal::kNodeIdUnformed);
  socket->node_id = reported_node_id(facing);
}

// The hub-to-hub link comes from the hubs' status registers; each hub's other
// link is joined to the socket whose node id it reports.
void pair_links_two_hubs(LinkContext* c) {
  LinkRecord* to_other_hub[kHubCount];
  for (unsigned i = 0; i < kHubCount; ++i) to_other_hub[i] = mark_link_to_other_hub(c, &c->hubs[i]);
  join(to_other_hub[0], to_other_hub[1]);

  for (unsigned i = 0; i < kHubCount; ++i) {
    AgentRecord& h = c->hubs[i];
    LinkRecord* l = to_other_hub[i] == &h.links[0] ? &h.links[1] : &h.links[0];
    if (!l->active) continue;
    // Here an all-zero report names port 7 rather than halting.
    LinkRecord* p = link_to_hub_of_node(c, reported_node_id(l));
    if (!p) fatal_halt(c, fatal::kDiscoveryMajor, fatal::kNodeUnmatched);
    join(p, l);
  }

  // A socket without a link to the other socket leaves the pair unjoined.
  if (is_single_socket_mode(c)) return;
  LinkRecord* a = first_unmarked_link(&c->sockets[0]);
  LinkRecord* b = first_unmarked_link(&c->sockets[1]);
  if (a && b) join(a, b);
}

// With one hub, socket a's link to the hub faces hub link a, and a socket's
// other link faces the other socket's link that does not lead to the hub.
void pair_links_one_hub(LinkContext* c) {
  for (unsigned a = 0; a < kSocketCount; ++a)
    pair_socket_links(c, &c->sockets[a], &c->hubs[0].links[a], &c->sockets[1 - a]);
}

}  // namespace linkinit
