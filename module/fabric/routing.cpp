// Node target routing: the socket node each of a hub's eight target entries
// names, and whether the hub routes by target at all.
#include "context/context.h"
#include "core/status.h"
#include "fabric/fabric.h"
#include "fabric/steps.h"
#include "platform/report.h"
#include "regs/hub_fabric.h"
#include "regs/parts.h"

namespace linkinit {

using namespace hub_fabric;
namespace st = status::routing;

namespace {

// Nodes a layout entry can name.
enum TargetNode : uint8_t { kFirstPresent, kLocal, kRemote, kSocket0, kSocket1, kTargetNodeCount };

struct LI_PACKED TargetLayout {
  uint8_t clear_low;  // bits of the low byte cleared, then
  uint8_t set_low;    // bits set
  uint32_t entries;   // the node of entry k in bits 4k + 3 .. 4k
};

constexpr TargetLayout layout(uint8_t clear_low, uint8_t set_low, const TargetNode (&entry)[kTargetEntries]) {
  uint32_t entries = 0;
  for (unsigned k = kTargetEntries; k-- > 0;) entries = entries << 4 | entry[k];
  return {clear_low, set_low, entries};
}

// clang-format off
constexpr TargetLayout kSingleSocketLayout = layout(0x00, 0x00, {kFirstPresent, kFirstPresent, kFirstPresent, kFirstPresent,
                                                                 kFirstPresent, kFirstPresent, kFirstPresent, kFirstPresent});
constexpr TargetLayout kAlternateLayout =    layout(0x00, 0x00, {kLocal,   kLocal,   kSocket1, kLocal, kSocket0, kLocal, kLocal, kLocal});
constexpr TargetLayout kRemoteLayout =       layout(0x00, 0x24, {kLocal,   kLocal,   kLocal,   kLocal, kRemote,  kLocal, kLocal, kLocal});
constexpr TargetLayout kPairedLayout =       layout(0x00, 0x10, {kSocket0, kSocket1, kLocal,   kLocal, kLocal,   kLocal, kLocal, kLocal});
constexpr TargetLayout kDefaultLayout =      layout(0x70, 0x00, {kSocket0, kLocal,   kSocket1, kLocal, kLocal,   kLocal, kLocal, kLocal});
// clang-format on

// Socket 0's node when it is present, else socket 1's, else 0.
uint8_t first_present_node(const LinkContext* c) {
  const AgentRecord& s = c->sockets[0].present ? c->sockets[0] : c->sockets[1];
  return s.present ? s.node_id : 0;
}

// The first rule that holds wins.
const TargetLayout& layout_for(const LinkContext* c, const AgentRecord* hub) {
  const HostBlock* h = host_of(c);
  if (is_single_socket_mode(c)) return kSingleSocketLayout;
  if (h->early_rev_targets && hub->revision < kHubRev10) return kAlternateLayout;
  if (h->hub_e0_extra) return kRemoteLayout;
  if (paired_family(c)) return kPairedLayout;
  return kDefaultLayout;
}

void program_node_targets(const LinkContext* c, const AgentRecord* hub, const uint8_t (&nodes)[kTargetNodeCount]) {
  const TargetLayout& t = layout_for(c, hub);
  // Entry k sits at bit 16 + 6k; entries are OR-ed into what the register
  // holds, never cleared first. Entry 7, the layout's top nibble, goes in
  // first.
  uint64_t entries = 0;
  uint32_t packed = t.entries;
  for (unsigned k = 0; k < kTargetEntries; ++k, packed <<= 4)
    entries = entries << kEntryWidth | (nodes[packed >> 28] & kEntryMask);
  update64(c, hub_fabric_reg(hub, kNodeTarget), ~uint64_t(t.clear_low),
           entries << kFirstEntryBit | t.set_low | kNodeTargetEnable);
}

// Fabric control register bits 22..24 := node id AND 7.
void set_fixed_target(const LinkContext* c, Reg fabric, uint8_t node_id) {
  update32(c, fabric + kControl, ~kFixedTarget.mask, kFixedTarget.prep(node_id));
}

}  // namespace

void program_routing(LinkContext* c) {
  const bool both = two_hubs(c);
  const bool single = is_single_socket_mode(c);
  if (!single && both) host_of(c)->early_rev_targets = 0;

  const uint8_t first = first_present_node(c);
  // A platform of one socket and one hub routes every target to that socket.
  const bool fixed = single && !both;
  set_status_byte2(c, fixed ? st::kFixedTarget : st::kNormal);
  for (const AgentRecord& hub : c->hubs) {
    if (!hub.present) continue;
    Reg fabric = link_reg(&hub.links[0], kBlockC);  // holds the fabric control register
    bool enable = true;
    if (fixed) {
      // Hubs before revision 0x10 take the target enable, through their own
      // fabric function, and nothing else.
      if (hub.revision < kHubRev10) {
        fabric = agent_reg(&hub, kDev, kFn);
      } else {
        set_fixed_target(c, fabric, first);
        enable = false;
      }
    }
    update32(c, fabric + kControl, ~kTargetEnable, enable ? kTargetEnable : 0);
  }
  for (uint8_t s = st::kEnablesDone; s <= st::kSecondHub; ++s) set_status_byte2(c, s);

  if (two_hubs(c))
    update32(c, hub_fabric_reg(&c->hubs[1], kSecondHubRouting), kSecondHubRoutingKeep, kSecondHubRoutingSet);
  set_status_byte2(c, st::kNodeTargets);

  // The local node is the local socket's, socket 1's when both claim it, 0
  // when neither does; the remote node is the other socket's.
  const AgentRecord& s0 = c->sockets[0];
  const AgentRecord& s1 = c->sockets[1];
  uint8_t nodes[kTargetNodeCount] = {first, 0, s1.node_id, s0.node_id, s1.node_id};
  if (s0.is_local) nodes[kLocal] = s0.node_id;
  if (s1.is_local) {
    nodes[kLocal] = s1.node_id;
    nodes[kRemote] = s0.node_id;
  }
  for (const AgentRecord& hub : c->hubs)
    if (hub.present) program_node_targets(c, &hub, nodes);
  set_status_byte2(c, st::kDone);

  if (host_of(c)->early_rev_targets)
    for (const AgentRecord& hub : c->hubs)
      if (hub.present) write32(c, hub_fabric_reg(&hub, kEarlyTargets), kEarlyTargetsValue);
}

}  // namespace linkinit
