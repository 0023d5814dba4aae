// Node target routing: the socket node each of a hub's eight target entries
// names, and whether the hub routes by target at all.
#include "context/context.h"
#include "core/status.h"
#include "fabric/fabric.h"
#include "platform/report.h"
#include "regs/hub_fabric.h"
#include "regs/parts.h"

namespace linkinit {

using namespace hub_fabric;

namespace {

// Nodes a layout entry can name.
enum TargetNode : uint8_t { kFirstPresent, kLocal, kRemote, kSocket0, kSocket1, kTargetNodeCount };

enum LayoutRule : uint8_t { kSingleSocket, kEarlyRevision, kRemoteTarget, kPairedSockets, kDefault };

struct TargetLayout {
  LayoutRule rule;
  uint8_t clear_low;  // bits of the low byte cleared, then
  uint8_t set_low;    // bits set
  TargetNode entry[kTargetEntries];
};

// First rule that holds wins.
constexpr TargetLayout kLayouts[] = {
    {kSingleSocket,
     0x00,
     0x00,
     {kFirstPresent, kFirstPresent, kFirstPresent, kFirstPresent, kFirstPresent, kFirstPresent, kFirstPresent,
      kFirstPresent}},
    {kEarlyRevision, 0x00, 0x00, {kLocal, kLocal, kSocket1, kLocal, kSocket0, kLocal, kLocal, kLocal}},
    {kRemoteTarget, 0x00, 0x24, {kLocal, kLocal, kLocal, kLocal, kRemote, kLocal, kLocal, kLocal}},
    {kPairedSockets, 0x00, 0x10, {kSocket0, kSocket1, kLocal, kLocal, kLocal, kLocal, kLocal, kLocal}},
    {kDefault, 0x70, 0x00, {kSocket0, kLocal, kSocket1, kLocal, kLocal, kLocal, kLocal, kLocal}},
};

uint8_t first_present_node(const LinkContext* c) {
  if (c->sockets[0].present) return c->sockets[0].node_id;
  if (c->sockets[1].present) return c->sockets[1].node_id;
  return 0;
}

void program_node_targets(const LinkContext* c, const AgentRecord* hub, const uint8_t (&nodes)[kTargetNodeCount]) {
  const HostBlock* h = host_of(c);
  const unsigned holds = (is_single_socket_mode(c) ? bit(kSingleSocket) : 0) |
                         (h->early_rev_targets && hub->revision < kHubRev10 ? bit(kEarlyRevision) : 0) |
                         (h->hub_e0_extra ? bit(kRemoteTarget) : 0) | (paired_family(c) ? bit(kPairedSockets) : 0) |
                         bit(kDefault);
  const TargetLayout* t = kLayouts;
  while (!(holds & bit(t->rule))) ++t;  // the last layout always holds
  // Entries are OR-ed into what the register holds, never cleared first.
  uint64_t entries = 0;
  for (unsigned k = 0; k < kTargetEntries; ++k)
    entries |= shift_left64(nodes[t->entry[k]] & kEntryMask, 0, uint8_t(kFirstEntryBit + k * kEntryWidth));
  update64(c, hub_fabric_reg(hub, kNodeTarget), ~uint64_t(t->clear_low), entries | t->set_low | kNodeTargetEnable);
}

}  // namespace

void set_target_enable(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint8_t value) {
  update32(c, reg(bus, dev, fn, kControl), ~kTargetEnable, value & kTargetEnable);
}

void set_fixed_target(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn, uint8_t node_id) {
  update32(c, reg(bus, dev, fn, kControl), ~kFixedTarget.mask, kFixedTarget.prep(node_id));
}

bool claim_early_hub(const LinkContext* c, const AgentRecord* hub) {
  if (hub->revision >= kHubRev10) return false;
  set_target_enable(c, hub->bus, kDev, kFn, 1);
  return true;
}

void program_routing(LinkContext* c) {
  HostBlock* h = host_of(c);
  const bool both = two_hubs(c);
  const bool single = is_single_socket_mode(c);
  if (!single && both) h->early_rev_targets = 0;

  const uint8_t first = first_present_node(c);
  // A platform of one socket and one hub routes every target to that socket.
  const bool fixed = single && !both;
  set_status_byte2(c, fixed ? status::routing::kFixedTarget : status::routing::kNormal);
  for (const AgentRecord& hub : c->hubs) {
    if (!hub.present) continue;
    const LinkRecord& ctl = hub.links[0];  // block C holds the fabric control register
    uint8_t enable = 1;
    if (fixed) {
      if (claim_early_hub(c, &hub)) continue;
      set_fixed_target(c, ctl.bus, ctl.dev_c, ctl.func_c, first);
      enable = 0;
    }
    set_target_enable(c, ctl.bus, ctl.dev_c, ctl.func_c, enable);
  }
  for (uint8_t s = status::routing::kEnablesDone; s <= status::routing::kSecondHub; ++s) set_status_byte2(c, s);

  if (both) update32(c, hub_fabric_reg(&c->hubs[1], kSecondHubRouting), kSecondHubRoutingKeep, kSecondHubRoutingSet);
  set_status_byte2(c, status::routing::kNodeTargets);

  const AgentRecord& s0 = c->sockets[0];
  const AgentRecord& s1 = c->sockets[1];
  uint8_t local = 0;
  if (s0.is_local) local = s0.node_id;
  if (s1.is_local) local = s1.node_id;
  const uint8_t nodes[kTargetNodeCount] = {first, local, s1.is_local ? s0.node_id : s1.node_id, s0.node_id, s1.node_id};
  for (const AgentRecord& hub : c->hubs)
    if (hub.present) program_node_targets(c, &hub, nodes);
  set_status_byte2(c, status::routing::kDone);

  if (h->early_rev_targets)
    for (const AgentRecord& hub : c->hubs)
      if (hub.present) write32(c, hub_fabric_reg(&hub, kEarlyTargets), kEarlyTargetsValue);
}

}  // namespace linkinit
