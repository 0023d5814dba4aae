// I/O hub link masks (before the pre-reset phase) and the per-hub steps:
// the node mask, the revision-dependent clears and register 0xE0.
#include "context/context.h"
#include "core/status.h"
#include "linkcfg/linkcfg.h"
#include "platform/report.h"
#include "regs/hub_control.h"
#include "regs/hub_fabric.h"
#include "regs/hub_misc.h"
#include "regs/link_a.h"
#include "regs/link_e.h"
#include "regs/parts.h"

namespace linkinit {

namespace {

using namespace hub_ctl;

// Bit n of the 64-bit node mask is node n. A node id of 64 or more has no
// bit in it; the shift would wrap it onto a low node.
[[gnu::noinline]] uint64_t node_bit(uint8_t node_id) {
  return node_id < hub_fabric::kNodeMaskBits ? shift_left64(1, 0, node_id) : 0;
}

// The mask A bits a hub may take: never bit 0, nor the bits its revision
// keeps off.
uint32_t mask_a_allowed(const AgentRecord* hub) {
  return ~kMaskAAlwaysOff & (hub->revision <= kHubRev12 ? ~kMaskAOffUpToRev12 : ~kMaskAOffFromRev13);
}

// Only a link to a known far end loses a bit, and only with two hubs.
uint32_t mask_b_allowed(const LinkContext* c, const LinkRecord* l) {
  const LinkRecord* p = peer_of(l);
  if (!p || !two_hubs(c)) return ~0u;
  return agent_is_socket(owner_of(p)) ? ~kMaskBTowardSocket : ~kMaskBTowardHub;
}

// The bits a link may not take are cleared either way, so they fold into the
// keep and set masks of the one read-modify-write of each mask.
void program_link_mask(const LinkContext* c, Reg mask, uint32_t bits, bool on, uint32_t allowed) {
  update32(c, mask, (on ? ~0u : ~bits) & allowed, (on ? bits : 0) & allowed);
}

// The node mask a hub's link 1 leads to: toward the other hub, the nodes of
// the sockets on that hub's links plus node 0; toward a socket, that socket
// alone; nowhere, none.
uint64_t nodes_beyond(const LinkRecord* l1) {
  const LinkRecord* far_end = l1->active ? peer_of(l1) : nullptr;
  if (!far_end) return 0;
  const AgentRecord* far = owner_of(far_end);
  if (agent_is_socket(far)) return node_bit(far->node_id);
  uint64_t mask = node_bit(0);
  for (unsigned k = 0; k < kLinksPerAgent; ++k) {
    const LinkRecord* fl = active_link(far, k);
    if (fl && peer_is_socket(fl)) mask |= node_bit(owner_of(peer_of(fl))->node_id);
  }
  return mask;
}

}  // namespace

void configure_hub_link_masks(LinkContext* c, AgentRecord* hub) {
  const bool on = host_of(c)->hub_link_masks_on != 0;
  const uint8_t rev = hub->revision;
  for (unsigned i = 0; i < kLinksPerAgent; ++i) {
    const LinkRecord* l = active_link(hub, i);
    if (!l) continue;
    if (rev == kHubRev12 || rev == kHubRev13) or32(c, link_reg(l, kBlockA, phy::kLinkOptions), phy::kEarlyOption);
    program_link_mask(c, hub_link_ctl_reg(hub, kLinkMaskA, i), kMaskABits, on, mask_a_allowed(hub));
    program_link_mask(c, hub_link_ctl_reg(hub, kLinkMaskB, i), kMaskBBits, on, mask_b_allowed(c, l));
    and32(c, hub_ctl_reg(hub, kLinkMaskControl), ~kMaskHoldBits);
  }
}

void clear_hub_30e_bit4(AgentRecord* hub) {
  and8(context_of(hub), hub_misc_reg(hub, hub_misc::kLateSettingsByte2), uint8_t(~hub_misc::kByte2Bit4));
}

// Only link 1 decides the mask.
void program_hub_node_mask(LinkContext* c, AgentRecord* hub) {
  using namespace status::node_mask;
  set_status_byte2(c, kFollowingLink1);
  const uint64_t mask = nodes_beyond(&hub->links[1]);
  set_status_byte2(c, kWritingMask);
  const Reg fabric = link_reg(&hub->links[0], kBlockC);
  write64(c, fabric + hub_fabric::kHubNodeMask, mask);
  set_status_byte2(c, kWritingControl);
  write32(c, fabric + hub_fabric::kNodeMaskControl, hub_fabric::kNodeMaskEnable);
  set_status_byte2(c, kDone);
}

// Strap bit 31 keeps these bits as they are.
void clear_rev19_hub_bits(LinkContext* c) {
  for (AgentRecord& hub : c->hubs) {
    if (!hub.present || hub.revision < kHubRev13) continue;
    if (read32(c, hub_ctl_reg(&hub, kStrap)) & kKeepLateBits) continue;
    and32(c, hub_misc_reg(&hub, hub_misc::kLateSettings), ~hub_misc::kLateBit20);
    and32(c, hub_fabric_reg(&hub, hub_fabric::kNodeMaskControl), ~hub_fabric::kNodeMaskEnable);
  }
}

void update_hub_e0(LinkContext* c) {
  using namespace block_e;
  const uint32_t set = kE0Enable | (host_of(c)->hub_e0_extra ? kE0Extra : 0);
  for (AgentRecord& hub : c->hubs) {
    if (!hub.present) continue;
    for (uint8_t step = status::hub_e0::kFirst; step <= status::hub_e0::kReadWrite; ++step) set_status_byte2(c, step);
    const Reg e0 = link_reg(&hub.links[0], kBlockE, kHubE0);
    update64(c, e0, ~kE0Clear, set);  // the high half as read
    set_status_byte2(c, status::hub_e0::kDone);
  }
}

}  // namespace linkinit
