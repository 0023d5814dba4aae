// Which links of the present agents are alive, and what each one reports
// about itself and its far end.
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

// The three probes address block A of the link, on a hub's bus at the hub
// offsets, whoever owns the link.
uint32_t read_phy(const LinkContext* c, const LinkRecord* l, uint32_t off) {
  return read32(c, link_reg(l, kBlockA, bus_is_hub(c, l->bus) ? hub_offset(off) : off));
}

bool link_alive(const LinkContext* c, const LinkRecord* l) {
  const uint16_t id = read16(c, link_reg(l, kBlockA, cfg_header::kVendorId));
  if (id == cfg_header::kNoDevice || id == 0) return false;
  return read_phy(c, l, kLinkStatus) & kLinkAlive;
}

uint8_t read_cap_code(const LinkContext* c, const LinkRecord* l) {
  return uint8_t(kCapCode.get(read_phy(c, l, kCapability)));
}

uint8_t read_trained(const LinkContext* c, const LinkRecord* l) {
  return uint8_t(kLinkTrained.get(read_phy(c, l, kLinkStatus)));
}

void fix_trained_polarity(const AgentRecord* owner, LinkRecord* l, bool on_socket) {
  if (on_socket && family_is(owner, kInvertedTrainedFamily, kInvertedTrainedRevision)) l->trained = l->trained ? 0 : 1;
}

void capture_peer_report(const LinkContext* c, LinkRecord* l, bool on_socket) {
  if (on_socket) {
    if (read32(c, link_reg(l, kBlockB, link_layer::kSocketLinkControl)) & link_layer::kRemoteIsHub) l->marked = 1;
    return;
  }
  const Reg report = link_reg(l, kBlockB, link_layer::kPeerReport);
  uint32_t w[link_layer::kPeerReportWords];
  for (unsigned k = 0; k < link_layer::kPeerReportWords; ++k) w[k] = read32(c, report + 4 * k);
  l->peer_word = w[0];
  l->peer_word2 = w[1];
  for (unsigned k = 0; k < sizeof l->peer_bytes; ++k) l->peer_bytes[k] = uint8_t(w[2 + k / 4] >> (24 - 8 * (k % 4)));
}

void read_rate_codes(const LinkContext* c, LinkRecord* l) {
  const uint32_t v = read32(c, link_reg(l, kBlockA, kRateCodes));
  l->cur_rate_code = uint8_t(kCurRateCode.get(v));
  l->aux_rate_code = uint8_t(kAuxRateCode.get(v));
  l->min_rate_code = uint8_t(kMinRateCode.get(v));
  l->max_rate_code = uint8_t(kMaxRateCode.get(v));
}

void capture_hub_link_status(const LinkContext* c, LinkRecord* l) {
  const uint32_t r =
      read32(c, reg(l->bus, hub_ctl::kDev, hub_ctl::kFn, hub_ctl::kLinkStatus + (l->index & 1) * hub_ctl::kLinkStride));
  l->status_b4 = uint8_t(hub_ctl::kStatusB4.get(r));
  l->status_b5 = uint8_t(hub_ctl::kStatusB5.get(r));
  // The captured low half is cleared in the register: one read, one write.
  const Reg phy = link_reg(l, kBlockA, kHubPhyStatus);
  const uint32_t p = read32(c, phy);
  l->phy_status = uint16_t(p);
  write32(c, phy, p & kPhyStatusKeep);
}

// A link that does not answer is tolerated only where no socket-to-socket
// link is expected. It is left as it was: the strap may have made it active.
bool discover_link(const LinkContext* c, const AgentRecord* owner, LinkRecord* l) {
  const bool on_socket = agent_is_socket(owner);
  set_status_byte1(c, kProbingLink);
  if (!link_alive(c, l)) {
    set_status_byte0(c, kLinkDead);
    return is_single_socket_mode(c);
  }
  set_status_byte1(c, kReadingCapability);
  l->cap_code = read_cap_code(c, l);
  set_status_byte1(c, kReadingTrained);
  l->trained = read_trained(c, l);
  fix_trained_polarity(owner, l, on_socket);
  set_status_byte1(c, kCapturingReport);
  capture_peer_report(c, l, on_socket);
  if (on_socket)
    read_rate_codes(c, l);
  else
    capture_hub_link_status(c, l);
  l->active = 1;
  set_status_byte1(c, kLinkActive);
  return true;
}

// Every link is tried, even after one has failed.
bool discover_agent_links(const LinkContext* c, AgentRecord* agent) {
  set_status_byte1(c, kAgentStarted);
  bool ok = true;
  for (unsigned j = 0; j < agent->link_count; ++j) {
    set_status_byte1(c, kLinkStarted);
    if (!discover_link(c, agent, &agent->links[j])) ok = false;
    set_status_byte1(c, kLinkDone);
  }
  set_status_byte1(c, kAgentLinksDone);
  if (ok) set_status_byte1(c, kAgentOk);
  return ok;
}

}  // namespace

LinkRecord* link_to_other_hub(const LinkContext* c, AgentRecord* hub) {
  return &hub->links[hub_id::kLinkToOtherHub.get(
      read32(c, agent_reg(hub, hub_id::kDev, hub_id::kFn, hub_id::kHubStatus)))];
}

void discover_links(LinkContext* c) {
  set_status_byte2(c, kSocketLinks);
  for (AgentRecord& s : c->sockets)
    if (s.present && !discover_agent_links(c, &s)) fatal_halt(c, fatal::kDiscoveryMajor, fatal::kSocketLinkMissing);
  set_status_byte2(c, kSocketLinksDone);
  set_status_byte2(c, kHubLinks);

  // The hub names its link to the other hub even when it is the only one.
  for (AgentRecord& h : c->hubs) {
    if (!h.present) continue;
    if (!discover_agent_links(c, &h)) fatal_halt(c, fatal::kDiscoveryMajor, fatal::kHubLinkMissing);
    link_to_other_hub(c, &h)->marked = 1;
  }
  set_status_byte2(c, kHubLinksDone);
  set_status_byte2(c, kNodeIds);

  for (AgentRecord& h : c->hubs) {
    if (!h.present) continue;
    h.node_id = uint8_t(hub_fabric::kNodeId.get(read32(c, link_reg(&h.links[0], kBlockD, hub_fabric::kControl))));
  }
  for (AgentRecord& s : c->sockets)
    if (s.present) assign_socket_node_id(c, &s);

  if (two_hubs(c))
    pair_links_two_hubs(c);
  else
    pair_links_one_hub(c);
  set_status_byte2(c, kPeersDone);
}

}  // namespace linkinit
