// Which links of the present agents are alive, and what each one reports
// about itself and its far end.
#include "context/context.h"
#include "context/report.h"
#include "core/codes.h"
#include "discovery/discovery.h"
#include "discovery/hub_registers.h"

namespace linkinit {

namespace {

using namespace hubreg;

// Block A, the physical layer, at its offsets on a socket's bus; on a hub's
// bus the same registers sit higher in the function.
constexpr uint32_t kLinkStatus = 0x080;
constexpr uint32_t kLinkAlive = bit(0);
constexpr Field kLinkTrained = field(26, 26);
static_assert(hub_phy_offset(kLinkStatus) == 0x840 && hub_phy_offset(kPhyCapability) == 0x828,
              "hub-bus physical-layer offsets");

constexpr uint32_t kRateCodes = 0x050;  // socket links only
constexpr Field kCurRateCode = field(6, 0);
constexpr Field kAuxRateCode = field(14, 8);
constexpr Field kMinRateCode = field(22, 16);
constexpr Field kMaxRateCode = field(30, 24);
constexpr uint32_t kPhyStatus = 0x820;  // hub links only; low half cleared once captured
constexpr uint32_t kPhyStatusKeep = 0xFFFF0000;

// Block B, the link layer.
constexpr uint32_t kRemoteKind = 0x050;  // socket links
constexpr uint32_t kRemoteIsHub = bit(31);
// Hub links: the far end's report, four registers from 0xCC: the peer word,
// the second peer word, then the eight peer bytes, most significant first.
constexpr uint32_t kPeerReport = 0x0CC;
constexpr unsigned kPeerReportWords = 4;

// The per-link control register of a hub reports the link's status.
constexpr Field kHubLinkStatusB4 = field(4, 4);
constexpr Field kHubLinkStatusB5 = field(5, 5);

// On this socket family and revision the trained bit reads inverted.
constexpr uint16_t kInvertedTrainedFamily = kSocketFamily2C40;
constexpr uint8_t kInvertedTrainedRevision = 0;

// Status byte 1 through one agent's links, status byte 0 for a dead link.
constexpr uint8_t kAgentStarted = 0x10;
constexpr uint8_t kLinkStarted = 0x11;
constexpr uint8_t kProbingLink = 0x12;
constexpr uint8_t kReadingCapability = 0x13;
constexpr uint8_t kReadingTrained = 0x14;
constexpr uint8_t kCapturingReport = 0x15;
constexpr uint8_t kLinkActive = 0x16;
constexpr uint8_t kLinkDone = 0x17;
constexpr uint8_t kAgentLinksDone = 0x18;
constexpr uint8_t kAgentOk = 0x19;
constexpr uint8_t kLinkDead = 0x10;

// Status byte 2 through discover_links.
constexpr uint8_t kSocketLinks = 1;
constexpr uint8_t kSocketLinksDone = 2;
constexpr uint8_t kHubLinks = 3;
constexpr uint8_t kHubLinksDone = 4;
constexpr uint8_t kNodeIds = 5;
constexpr uint8_t kPeersDone = 6;

// The three probes address block A of the link, on a hub's bus at the hub
// offsets, whoever owns the link.
uint32_t read_phy(const LinkContext* c, const LinkRecord* l, uint32_t off) {
  return read32(c, link_reg(l, kBlockA, bus_is_hub(c, l->bus) ? hub_phy_offset(off) : off));
}

bool link_alive(const LinkContext* c, const LinkRecord* l) {
  const uint16_t id = read16(c, link_reg(l, kBlockA, kVendorId));
  if (id == kNoDevice || id == 0) return false;
  return read_phy(c, l, kLinkStatus) & kLinkAlive;
}

uint8_t read_cap_code(const LinkContext* c, const LinkRecord* l) {
  return uint8_t(kPhyCapCode.get(read_phy(c, l, kPhyCapability)));
}

uint8_t read_trained(const LinkContext* c, const LinkRecord* l) {
  return uint8_t(kLinkTrained.get(read_phy(c, l, kLinkStatus)));
}

void fix_trained_polarity(const AgentRecord* owner, LinkRecord* l, bool on_socket) {
  if (on_socket && family_is(owner, kInvertedTrainedFamily, kInvertedTrainedRevision)) l->trained = l->trained ? 0 : 1;
}

void capture_peer_report(const LinkContext* c, LinkRecord* l, bool on_socket) {
  if (on_socket) {
    if (read32(c, link_reg(l, kBlockB, kRemoteKind)) & kRemoteIsHub) l->marked = 1;
    return;
  }
  const Reg report = link_reg(l, kBlockB, kPeerReport);
  uint32_t w[kPeerReportWords];
  for (unsigned k = 0; k < kPeerReportWords; ++k) w[k] = read32(c, report + 4 * k);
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
  const uint32_t r = read32(c, reg(l->bus, kHubDev, kHubCtlFn, kHubLinkControl + (l->index & 1) * kHubLinkStride));
  l->status_b4 = uint8_t(kHubLinkStatusB4.get(r));
  l->status_b5 = uint8_t(kHubLinkStatusB5.get(r));
  // The captured low half is cleared in the register: one read, one write.
  const Reg phy = link_reg(l, kBlockA, kPhyStatus);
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

LinkRecord* hubreg::link_to_other_hub(const LinkContext* c, AgentRecord* hub) {
  return &hub->links[kHubStatusHubLink.get(read32(c, agent_reg(hub, kHubDev, kHubIdFn, kHubStatus)))];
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
    h.node_id = uint8_t(kFabricNodeId.get(read32(c, link_reg(&h.links[0], kBlockD, kFabricControl))));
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
