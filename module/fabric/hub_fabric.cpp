// The hub fabric sequence: fabric control bits, node masks, link options
// and, with two hubs, the settings that join them.
#include "regs/hub_fabric.h"
#include "context/context.h"
#include "context/report.h"
#include "core/status.h"
#include "fabric/fabric.h"
#include "regs/hub_misc.h"
#include "regs/link_a.h"
#include "regs/link_b.h"
#include "regs/parts.h"

namespace linkinit {

using namespace hub_fabric;

namespace {

using namespace hub_misc;
using namespace phy;
namespace st = status::hub_fabric;

// What a row does. The plain read-modify-writes name their block; the
// others are steps of their own.
enum StepKind : uint8_t {
  kFabricUpdate,  // the hub's fabric function
  kMiscUpdate,    // the hub's device 13, function 7
  kLinkUpdate,    // block A of the link a per-link table runs for
  kSocketNodes58C4,
  kControlBits6And7,
  kLinkOptions5C,
  kSocketNodesD0,
  kHub0NodeD8,
  kDualNodeMaskFF4,
};

// Conditions a row runs under, as bit numbers of one mask per hub and link.
enum StepCondition : uint8_t {
  kAlways,
  kMultiSocket,
  kBothHubs,
  kNotBothHubs,
  kBeforeRev10,
  kUpToRev12,
  kAfterRev12,
  kRev13,
  kAfterRev13,
  kPeerSocket,
  kPeerHub,
};

// A status of 0 shows nothing; a row's status is shown even when its
// condition does not hold.
struct LI_PACKED Step {
  uint16_t off;
  uint8_t status;
  StepKind kind;
  StepCondition when;
  uint32_t keep;
  uint32_t set;
};

constexpr Step step(uint8_t status, StepKind kind) { return Step{0, status, kind, kAlways, 0, 0}; }
constexpr Step fabric_rmw(uint8_t status, uint16_t off, uint32_t keep, uint32_t set, StepCondition when = kAlways) {
  return Step{off, status, kFabricUpdate, when, keep, set};
}
constexpr Step misc_rmw(uint16_t off, uint32_t keep, uint32_t set, StepCondition when = kAlways) {
  return Step{off, 0, kMiscUpdate, when, keep, set};
}
constexpr Step link_rmw(uint16_t off, uint32_t keep, uint32_t set, StepCondition when = kAlways) {
  return Step{off, 0, kLinkUpdate, when, keep, set};
}

// Status byte 2 never shows 15 here: the sequence goes from 14 to 16.
constexpr Step kHubSequence[] = {
    misc_rmw(kRev13Settings, 0xFFFFFFFF, 0x40200000, kRev13),
    misc_rmw(kRev13Settings, 0xFFFFFFFF, 0, kAfterRev13),  // read and written back as it was
    step(3, kSocketNodes58C4),
    step(4, kControlBits6And7),
    fabric_rmw(5, kControl, 0xFFFF9FFF, 0x00002000),
    fabric_rmw(6, kControl, 0xFFFFFFFF, 0x00000200),
    fabric_rmw(7, kControl, 0xFFFFEFFF, 0, kMultiSocket),
    fabric_rmw(8, kControl, 0xFFFFF3FF, 0),
    fabric_rmw(9, kControl, 0xFFFFFEFF, 0),
    fabric_rmw(10, kControl, 0xFFFFFFEF, 0),
    // Bit 3 tells the hub whether a second hub shares the fabric.
    fabric_rmw(11, kControl, 0xFFFFFFFF, 0x00000008, kBothHubs),
    fabric_rmw(0, kControl, 0xFFFFFFF7, 0, kNotBothHubs),
    fabric_rmw(12, kControl, 0xFFFFFFFF, 0x00000004),
    fabric_rmw(13, kControl, 0xFFFFFFFD, 0x00000002),
    fabric_rmw(14, kControl, 0xFDFFFFFF, 0x02000000, kBothHubs),
    fabric_rmw(0, kFabricConfig, 0xFFF0FFFF, 0x00020000),
    step(16, kLinkOptions5C),
    fabric_rmw(17, kLateConfig, 0xFFFFFFF1, 0),
    fabric_rmw(0, kLateConfig, 0xFFFFFFFE, 0),
    step(18, kSocketNodesD0),
    step(19, kHub0NodeD8),
    fabric_rmw(0, kFabricConfig, 0xFFFFBFFF, 0x00004000, kBothHubs),
    fabric_rmw(0, kEarlyConfig, 0xFFF40800, 0x00040800, kBeforeRev10),
};

// The last row of the sequence, once for every live link of the hub.
constexpr Step kHubSequenceLink[] = {
    link_rmw(kNodeSettings, 0xFFFFFFFF, 0x00000008),
};

constexpr Step kDualHub[] = {
    misc_rmw(kFabricJoin, 0xF00008FF, kFabricJoinSet | kFabricJoinUpToRev12, kUpToRev12),
    misc_rmw(kFabricJoin, 0xF00008FF, kFabricJoinSet, kAfterRev12),
    misc_rmw(kPairSettings, 0xFFFF7CFF, 0x00007C00),
    misc_rmw(kJoinControl, 0x00FFFFFF, 0x80000000),
};

constexpr Step kDualHubLink[] = {
    step(0, kDualNodeMaskFF4),
    link_rmw(kJoinSettings, 0xFFFFFFFF, 0x10000000, kPeerSocket),
    link_rmw(kJoinSettings2, 0xFFA27FFF, 0x00220000, kUpToRev12),
    link_rmw(kJoinSettings2, 0xFF7FFFFF, 0, kPeerHub),
};

unsigned conditions(const LinkContext* c, const AgentRecord* hub, const LinkRecord* l) {
  const uint8_t rev = hub->revision;
  unsigned holds =
      bit(kAlways) | bit(two_hubs(c) ? kBothHubs : kNotBothHubs) | bit(rev <= kHubRev12 ? kUpToRev12 : kAfterRev12);
  if (!is_single_socket_mode(c)) holds |= bit(kMultiSocket);
  if (rev < kHubRev10) holds |= bit(kBeforeRev10);
  if (rev == kHubRev13) holds |= bit(kRev13);
  if (rev > kHubRev13) holds |= bit(kAfterRev13);
  if (l && peer_is_socket(l)) holds |= bit(kPeerSocket);
  if (l && peer_is_hub(l)) holds |= bit(kPeerHub);
  return holds;
}

// A node id of 64 or more has no bit in the mask: nothing is read or written.
void set_node(const LinkContext* c, Reg mask, uint8_t node_id) {
  if (node_id >= kNodeMaskBits) return;
  write64(c, mask, read64(c, mask) | shift_left64(1, 0, node_id));
}

// Each of bits 0 and 1 of block B register 0x5C has an (override, value)
// pair of option bytes; one write covers both.
void program_link_options(const LinkContext* c, const AgentRecord* hub) {
  const AgentOptions& options = host_of(c)->agent_options[kHub0 + unsigned(hub - c->hubs)];
  for (unsigned i = 0; i < kLinksPerAgent; ++i) {
    const LinkRecord* l = active_link(hub, i);
    const uint8_t* o = &options.link_options[i].reg5c_bit0_override;  // override, value, override, value
    if (!l || (!o[0] && !o[2])) continue;
    const Reg r = link_reg(l, kBlockB, link_layer::kHubLinkOptions);
    uint32_t v = read32(c, r);
    for (unsigned k = 0; k < 2; ++k)
      if (o[2 * k]) v = o[2 * k + 1] ? v | bit(k) : v & ~bit(k);
    write32(c, r, v);
  }
}

void run_steps(const LinkContext* c, const AgentRecord* hub, const LinkRecord* l, const Step* steps, unsigned count) {
  const unsigned holds = conditions(c, hub, l);
  const bool both = holds & bit(kBothHubs);
  const Reg fab = hub_fabric_reg(hub, 0);
  for (unsigned i = 0; i < count; ++i) {
    const Step& s = steps[i];
    if (s.status) set_status_byte2(c, s.status);
    if (!(holds & bit(s.when))) continue;
    switch (s.kind) {
      case kFabricUpdate:
      case kMiscUpdate:
      case kLinkUpdate: {
        const Reg b = s.kind == kFabricUpdate ? fab
                      : s.kind == kMiscUpdate ? hub_misc_reg(hub, 0)
                                              : link_reg(l, kBlockA);
        update32(c, b + s.off, s.keep, s.set);
        break;
      }
      case kSocketNodes58C4:
      case kSocketNodesD0:
        for (const AgentRecord& socket : c->sockets) {
          const uint8_t n = socket.node_id;
          if (!socket.present) continue;
          if (s.kind == kSocketNodesD0) {
            if (n != 0 || both) set_node(c, fab + kLateSocketNodes, n);
            continue;
          }
          set_node(c, fab + kSocketNodes, n);
          if (n != 0) set_node(c, fab + kNonzeroSocketNodes, n);
        }
        break;
      case kControlBits6And7: {
        const uint32_t v = read32(c, fab + kControl);
        if (!(v & hub_fabric::kControlBits6And7)) write32(c, fab + kControl, v | hub_fabric::kControlBits6And7);
        break;
      }
      case kLinkOptions5C:
        program_link_options(c, hub);
        break;
      case kHub0NodeD8: {
        const uint8_t n = c->hubs[0].node_id;
        if (n != 0 || both) set_node(c, fab + kHub0Node, n);
        break;
      }
      case kDualNodeMaskFF4: {
        const Reg ff4 = link_reg(l, kBlockA, kNodeSettings);
        uint32_t v = read32(c, ff4);
        if (read64(c, fab + kSocketNodes) == 0) v &= ~kNoNodesOff;
        write32(c, ff4, v | kDualHubBits);
        break;
      }
    }
  }
}

template <unsigned N, unsigned M>
void run_on_hub(const LinkContext* c, const AgentRecord* hub, const Step (&hub_steps)[N], const Step (&link_steps)[M]) {
  run_steps(c, hub, nullptr, hub_steps, N);
  for (unsigned i = 0; i < kLinksPerAgent; ++i)
    if (const LinkRecord* l = active_link(hub, i)) run_steps(c, hub, l, link_steps, M);
}

}  // namespace

void program_dual_hub_settings(LinkContext* c) {
  if (!two_hubs(c)) return;
  for (const AgentRecord& hub : c->hubs)
    if (hub.present) run_on_hub(c, &hub, kDualHub, kDualHubLink);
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
    if (hub.present) run_on_hub(c, &hub, kHubSequence, kHubSequenceLink);
  program_dual_hub_settings(c);
  set_status_byte2(c, st::kDone);
}

}  // namespace linkinit
