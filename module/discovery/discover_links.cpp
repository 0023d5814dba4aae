// Which links of the present agents are alive, and what each one reports
// about itself and its far end.
#include <stddef.h>

#include "context/context.h"
#include "core/codes.h"
#include "core/status.h"
#include "discovery/discovery.h"
#include "platform/report.h"
#include "regs/config_header.h"
#include "regs/hub_control.h"
#include "regs/hub_fabric.h"
#include "regs/hub_identity.h"
#include "regs/link_a.h"
#include "regs/link_b.h"
#include "regs/parts.h"

namespace linkinit {

namespace {

using namespace phy;
using namespace status::discovery;

// On this socket family and revision the trained bit reads inverted.
constexpr uint16_t kInvertedTrainedFamily = kSocketFamily2C40;
constexpr uint8_t kInvertedTrainedRevision = 0;

bool reads_trained_inverted(const AgentRecord* socket) {
  return of_family(socket, kInvertedTrainedFamily) && socket->revision == kInvertedTrainedRevision;
}

// The peer bytes arrive most significant first.
void store_msb_first(uint8_t* bytes, uint32_t v) {
  bytes[0] = uint8_t(v >> 24);
  bytes[1] = uint8_t(v >> 16);
  bytes[2] = uint8_t(v >> 8);
  bytes[3] = uint8_t(v);
}

void capture_peer_report(const LinkContext* c, LinkRecord* l, Reg block_b) {
  const Reg report = block_b + link_layer::kPeerReport;
  l->peer_word = read32(c, report);
  l->peer_word2 = read32(c, report + 4);
  store_msb_first(&l->peer_bytes[0], read32(c, report + 8));
  store_msb_first(&l->peer_bytes[4], read32(c, report + 12));
}
static_assert(link_layer::kPeerReportWords * 4 == 8 + sizeof LinkRecord::peer_bytes, "peer report");

// The register holds the current, auxiliary, minimum and maximum rate codes
// one per byte, in the order the record keeps them: one masked store fills
// all four.
void read_rate_codes(const LinkContext* c, LinkRecord* l, Reg block_a) {
  const uint32_t codes =
      read32(c, block_a + kRateCodes) & (kCurRateCode.mask | kAuxRateCode.mask | kMinRateCode.mask | kMaxRateCode.mask);
  __builtin_memcpy(&l->cur_rate_code, &codes, sizeof codes);
}
static_assert(kCurRateCode.shift() == 0 && kAuxRateCode.shift() == 8 && kMinRateCode.shift() == 16 &&
                  kMaxRateCode.shift() == 24,
              "rate codes one per byte");
static_assert(offsetof(LinkRecord, aux_rate_code) == offsetof(LinkRecord, cur_rate_code) + 1 &&
                  offsetof(LinkRecord, min_rate_code) == offsetof(LinkRecord, cur_rate_code) + 2 &&
                  offsetof(LinkRecord, max_rate_code) == offsetof(LinkRecord, cur_rate_code) + 3,
              "rate code fields");

void capture_hub_link_status(const LinkContext* c, LinkRecord* l, Reg block_a) {
  const uint32_t r =
      read32(c, reg(l->bus, hub_ctl::kDev, hub_ctl::kFn, hub_ctl::kLinkStatus + (l->index & 1) * hub_ctl::kLinkStride));
  l->status_b4 = uint8_t(hub_ctl::kStatusB4.get(r));
  l->status_b5 = uint8_t(hub_ctl::kStatusB5.get(r));
  // The captured low half is cleared in the register: one read, one write.
  const Reg phy = block_a + kHubPhyStatus;
  const uint32_t p = read32(c, phy);
  l->phy_status = uint16_t(p);
  write32(c, phy, p & kPhyStatusKeep);
}

// False when the link does not answer. It is left as it was: the strap may
// have made it active.
bool discover_link(const LinkContext* c, const AgentRecord* owner, LinkRecord* l, bool on_socket) {
  set_status_byte1(c, kProbingLink);
  const Reg block_a = link_reg(l, kBlockA);
  // The probes address block A at the hub offsets on a hub's bus, whoever
  // owns the link.
  const Reg probe = block_a + (bus_is_hub(c, l->bus) ? kHubDisplacement : 0);
  const uint16_t id = read16(c, block_a + cfg_header::kVendorId);
  if (id == cfg_header::kNoDevice || id == 0 || !(read32(c, probe + kLinkStatus) & kLinkAlive)) {
    set_status_byte0(c, kLinkDead);
    return false;
  }
  set_status_byte1(c, kReadingCapability);
  l->cap_code = uint8_t(kCapCode.get(read32(c, probe + kCapability)));
  set_status_byte1(c, kReadingTrained);
  l->trained = uint8_t(kLinkTrained.get(read32(c, probe + kLinkStatus)));
  if (on_socket) l->trained ^= uint8_t(reads_trained_inverted(owner));
  set_status_byte1(c, kCapturingReport);
  const Reg block_b = link_reg(l, kBlockB);
  if (on_socket) {
    if (read32(c, block_b + link_layer::kSocketLinkControl) & link_layer::kRemoteIsHub) l->marked = 1;
    read_rate_codes(c, l, block_a);
  } else {
    capture_peer_report(c, l, block_b);
    capture_hub_link_status(c, l, block_a);
  }
  l->active = 1;
  set_status_byte1(c, kLinkActive);
  return true;
}

// Every link is tried, even after one has failed. A link that does not
// answer is tolerated only where no socket-to-socket link is expected.
bool discover_agent_links(const LinkContext* c, AgentRecord* agent, bool on_socket) {
  set_status_byte1(c, kAgentStarted);
  unsigned dead = 0;
  // A present agent has both its links: the link defaults were set first.
  unsigned j = 0;
  do {
    set_status_byte1(c, kLinkStarted);
    if (!discover_link(c, agent, &agent->links[j], on_socket)) ++dead;
    set_status_byte1(c, kLinkDone);
  } while (++j < agent->link_count);
  set_status_byte1(c, kAgentLinksDone);
  const bool ok = dead == 0 || is_single_socket_mode(c);
  if (ok) set_status_byte1(c, kAgentOk);
  return ok;
}

}  // namespace

// Out of line: the hub loop here and the two-hub pairing both read it.
[[gnu::noinline]] LinkRecord* mark_link_to_other_hub(const LinkContext* c, AgentRecord* hub) {
  const uint32_t status = read32(c, agent_reg(hub, hub_id::kDev, hub_id::kFn, hub_id::kHubStatus));
  LinkRecord* l = hub_id::kLinkToOtherHub.get(status) ? &hub->links[1] : &hub->links[0];
  l->marked = 1;
  return l;
}

void discover_links(LinkContext* c) {
  // Sockets, then hubs. An agent short of a link halts once all its links
  // were tried; a hub names its link to the other hub even when it is the
  // only one.
  set_status_byte2(c, kSocketLinks);
  for (AgentRecord& a : c->agents) {
    const bool on_socket = &a < c->hubs;
    if (&a == c->hubs) {
      set_status_byte2(c, kSocketLinksDone);
      set_status_byte2(c, kHubLinks);
    }
    if (!a.present) continue;
    if (!discover_agent_links(c, &a, on_socket))
      fatal_halt(c, fatal::kDiscoveryMajor, on_socket ? fatal::kSocketLinkMissing : fatal::kHubLinkMissing);
    if (!on_socket) mark_link_to_other_hub(c, &a);
  }
  set_status_byte2(c, kHubLinksDone);
  set_status_byte2(c, kNodeIds);

  // Block D of a hub's links is its fabric function, which holds the node id.
  for (AgentRecord& h : c->hubs)
    if (h.present) h.node_id = uint8_t(hub_fabric::kNodeId.get(read32(c, hub_fabric_reg(&h, hub_fabric::kControl))));
  for (AgentRecord& s : c->sockets)
    if (s.present) assign_socket_node_id(c, &s);

  if (second_hub_present(c))
    pair_links_two_hubs(c);
  else
    pair_links_one_hub(c);
  set_status_byte2(c, kPeersDone);
}

}  // namespace linkinit
