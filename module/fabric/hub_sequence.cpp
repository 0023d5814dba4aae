// The hub fabric sequence: fabric control bits, node masks, link options
// and, with two hubs, the settings that join them.
#include "context/context.h"
#include "core/status.h"
#include "fabric/fabric.h"
#include "fabric/steps.h"
#include "platform/reg_script.h"
#include "platform/report.h"
#include "regs/hub_fabric.h"
#include "regs/hub_misc.h"
#include "regs/link_a.h"
#include "regs/link_b.h"
#include "regs/parts.h"

namespace linkinit {

namespace {

using namespace hub_fabric;
namespace st = status::hub_fabric;

// A node id of 64 or more has no bit in the mask: nothing is read or written.
void set_node(const LinkContext* c, Reg mask, uint8_t node_id) {
  if (node_id >= kNodeMaskBits) return;
  const uint32_t b = bit(node_id % 32);
  or64(c, mask, node_id < 32 ? b : uint64_t(b) << 32);
}

// What the rows of a hub and of its links are gated by.
enum Gate : uint8_t {
  kMultiSocket = kGateAlways + 1,
  kBothHubs,
  kNotBothHubs,
  kBeforeRev10,
  kUpToRev12,
  kAfterRev12,
  kPeerSocket,
  kPeerHub,
};

// What holds for a hub: the platform's sockets and hubs, the hub's revision.
// Out of line: the hub sequence and the dual-hub settings both ask.
[[gnu::noinline]] uint32_t hub_gates(const LinkContext* c, const AgentRecord* hub) {
  const uint8_t rev = hub->revision;
  uint32_t holds = bit(two_hubs(c) ? kBothHubs : kNotBothHubs) | bit(rev <= kHubRev12 ? kUpToRev12 : kAfterRev12);
  if (!is_single_socket_mode(c)) holds |= bit(kMultiSocket);
  if (rev < kHubRev10) holds |= bit(kBeforeRev10);
  return holds;
}

// And for one of its links: what the far end is.
uint32_t link_gates(uint32_t hub_holds, const LinkRecord* l) {
  return hub_holds | uint32_t(peer_is_socket(l)) << kPeerSocket | uint32_t(peer_is_hub(l)) << kPeerHub;
}

// The fabric control bits, after the socket nodes and bits 6 and 7. Status
// byte 2 never shows 15: the sequence goes from 14 to 16.
constexpr RegRow kFabricControlBits[] = {
    rmw32(kControl, 0xFFFF9FFF, 0x00002000).shows(st::kControlBits13And14),
    rmw32(kControl, 0xFFFFFFFF, 0x00000200).shows(st::kControlBit9),
    rmw32(kControl, 0xFFFFEFFF, 0x00000000).shows(st::kControlBit12).when(kMultiSocket),
    rmw32(kControl, 0xFFFFF3FF, 0x00000000).shows(st::kControlBits10And11),
    rmw32(kControl, 0xFFFFFEFF, 0x00000000).shows(st::kControlBit8),
    rmw32(kControl, 0xFFFFFFEF, 0x00000000).shows(st::kControlBit4),
    // Bit 3 tells the hub whether a second hub shares the fabric.
    rmw32(kControl, 0xFFFFFFFF, 0x00000008).shows(st::kControlBit3).when(kBothHubs),
    rmw32(kControl, 0xFFFFFFF7, 0x00000000).when(kNotBothHubs),
    rmw32(kControl, 0xFFFFFFFF, 0x00000004).shows(st::kControlBit2),
    rmw32(kControl, 0xFFFFFFFD, 0x00000002).shows(st::kControlBit1),
    rmw32(kControl, 0xFDFFFFFF, 0x02000000).shows(st::kControlBit25).when(kBothHubs),
    rmw32(kFabricConfig, 0xFFF0FFFF, 0x00020000),
};

// After the link options.
constexpr RegRow kLateConfigRows[] = {
    rmw32(kLateConfig, 0xFFFFFFF1, 0x00000000).shows(st::kLateConfig),
    rmw32(kLateConfig, 0xFFFFFFFE, 0x00000000),
};

// After the node masks 0xD0 and 0xD8.
constexpr RegRow kFabricTail[] = {
    rmw32(kFabricConfig, 0xFFFFBFFF, 0x00004000).when(kBothHubs),
    rmw32(kEarlyConfig, 0xFFF40800, 0x00040800).when(kBeforeRev10),
};

// With both hubs: the hub's miscellaneous function, then block A of each live link.
constexpr RegRow kDualHubMisc[] = {
    rmw32(hub_misc::kFabricJoin, 0xF00008FF, 0xE0000800).when(kUpToRev12),
    rmw32(hub_misc::kFabricJoin, 0xF00008FF, 0x20000800).when(kAfterRev12),
    rmw32(hub_misc::kPairSettings, 0xFFFF7CFF, 0x00007C00),
    rmw32(hub_misc::kJoinControl, 0x00FFFFFF, 0x80000000),
};
static_assert(kDualHubMisc[0].value == (hub_misc::kFabricJoinSet | hub_misc::kFabricJoinUpToRev12) &&
                  kDualHubMisc[1].value == hub_misc::kFabricJoinSet,
              "fabric join bits");

constexpr RegRow kDualHubLink[] = {
    rmw32(phy::kJoinSettings, 0xFFFFFFFF, 0x10000000).when(kPeerSocket),
    rmw32(phy::kJoinSettings2, 0xFFA27FFF, 0x00220000).when(kUpToRev12),
    rmw32(phy::kJoinSettings2, 0xFF7FFFFF, 0x00000000).when(kPeerHub),
};

// The hub's miscellaneous function, first: revision 0x13 takes its two
// bits, later revisions have the register read and written back as it was.
void set_rev13_settings(const LinkContext* c, const AgentRecord* hub) {
  const uint8_t rev = hub->revision;
  if (rev >= kHubRev13)
    or32(c, hub_misc_reg(hub, hub_misc::kRev13Settings), rev == kHubRev13 ? hub_misc::kRev13Bits : 0);
}

void set_socket_nodes(const LinkContext* c, Reg fab) {
  for (const AgentRecord& socket : c->sockets) {
    if (!socket.present) continue;
    set_node(c, fab + kSocketNodes, socket.node_id);
    if (socket.node_id != 0) set_node(c, fab + kNonzeroSocketNodes, socket.node_id);
  }
}

// Written only when both bits read 0.
void set_control_bits_6_and_7(const LinkContext* c, Reg fab) {
  const uint32_t v = read32(c, fab + kControl);
  if (!(v & kControlBits6And7)) write32(c, fab + kControl, v | kControlBits6And7);
}

// Each of bits 0 and 1 of block B register 0x5C has an (override, value)
// pair of option bytes: an override forces the bit to its value. One write
// covers both.
void program_link_option(const LinkContext* c, const LinkRecord* l, const LinkOptions& o) {
  const uint32_t forced = (o.reg5c_bit0_override ? bit(0) : 0) | (o.reg5c_bit1_override ? bit(1) : 0);
  const uint32_t on = (o.reg5c_bit0_value ? bit(0) : 0) | (o.reg5c_bit1_value ? bit(1) : 0);
  if (forced) update32(c, link_reg(l, kBlockB, link_layer::kHubLinkOptions), ~forced, on & forced);
}

// Node 0 is set in these only when both hubs are present.
void set_late_socket_nodes(const LinkContext* c, Reg fab, bool both) {
  for (const AgentRecord& socket : c->sockets)
    if (socket.present && (socket.node_id != 0 || both)) set_node(c, fab + kLateSocketNodes, socket.node_id);
}

void set_hub0_node(const LinkContext* c, Reg fab, bool both) {
  const uint8_t n = c->hubs[0].node_id;
  if (n != 0 || both) set_node(c, fab + kHub0Node, n);
}

void run_hub_sequence(const LinkContext* c, const AgentRecord* hub) {
  const uint32_t gates = hub_gates(c, hub);
  const bool both = gates & bit(kBothHubs);
  const Reg fab = hub_fabric_reg(hub, 0);
  set_rev13_settings(c, hub);
  set_status_byte2(c, st::kSocketNodes);
  set_socket_nodes(c, fab);
  set_status_byte2(c, st::kControlBits6And7);
  set_control_bits_6_and_7(c, fab);
  run_rows(c, fab, kFabricControlBits, gates);
  set_status_byte2(c, st::kLinkOptions);
  for (unsigned i = 0; i != kLinksPerAgent; ++i)
    if (const LinkRecord* l = active_link(hub, i)) program_link_option(c, l, *link_options_of(l));
  run_rows(c, fab, kLateConfigRows, gates);
  set_status_byte2(c, st::kLateSocketNodes);
  set_late_socket_nodes(c, fab, both);
  set_status_byte2(c, st::kHub0Node);
  set_hub0_node(c, fab, both);
  run_rows(c, fab, kFabricTail, gates);
  // The last step of the sequence, on every live link.
  for (unsigned i = 0; i != kLinksPerAgent; ++i)
    if (const LinkRecord* l = active_link(hub, i))
      or32(c, link_reg(l, kBlockA, phy::kNodeSettings), phy::kNodeSettingsLive);
}

// Bit 2 goes off when no socket node is set in 0x58.
void set_dual_node_settings(const LinkContext* c, const AgentRecord* hub, Reg block_a) {
  const Reg ff4 = block_a + phy::kNodeSettings;
  uint32_t v = read32(c, ff4);
  if (read64(c, hub_fabric_reg(hub, kSocketNodes)) == 0) v &= ~phy::kNoNodesOff;
  write32(c, ff4, v | phy::kDualHubBits);
}

// A live link of a hub, with both hubs present. Out of line: inside the hub
// loop the link's block, its hub and the gates do not all fit in registers.
[[gnu::noinline]] void program_dual_hub_link(const LinkContext* c, const LinkRecord* l, uint32_t gates) {
  const Reg block_a = link_reg(l, kBlockA);
  set_dual_node_settings(c, owner_of(l), block_a);
  run_rows(c, block_a, kDualHubLink, link_gates(gates, l));
}

}  // namespace

[[gnu::noinline]] bool paired_family(const LinkContext* c) {
  return of_family(&c->sockets[0], kSocketFamily2C70) || of_family(&c->sockets[1], kSocketFamily2C70);
}

void program_dual_hub_settings(LinkContext* c) {
  if (!two_hubs(c)) return;
  for (const AgentRecord& hub : c->hubs) {  // both present
    const uint32_t gates = hub_gates(c, &hub);
    run_rows(c, hub_misc_reg(&hub, 0), kDualHubMisc, gates);
    for (unsigned i = 0; i != kLinksPerAgent; ++i)
      if (const LinkRecord* l = active_link(&hub, i)) program_dual_hub_link(c, l, gates);
  }
}

void program_hub_fabric(LinkContext* c) {
  set_status_byte2(c, st::kAllocations);
  SocketAllocTable sockets{};
  HubLinkAllocTable links{};
  choose_allocations(c, &sockets, &links);
  program_socket_allocations(c, &sockets);
  program_hub_link_allocations(c, &links);
  program_pair_byte(c, &links);
  set_hub_pair_bit(c);
  program_min_link_value(c);
  set_status_byte2(c, st::kHubs);

  for (const AgentRecord& hub : c->hubs)
    if (hub.present) run_hub_sequence(c, &hub);
  program_dual_hub_settings(c);
  set_status_byte2(c, st::kDone);
}

}  // namespace linkinit
