// Fabric allocation values: one triple for the sockets, one value per hub
// link, and the pair byte and min-link value derived from them.
#include "context/context.h"
#include "fabric/steps.h"
#include "regs/hub_fabric.h"
#include "regs/hub_misc.h"
#include "regs/parts.h"
#include "regs/socket.h"

namespace linkinit {

using namespace hub_fabric;

namespace {

// Revision 0 of this family takes only the combined register.
constexpr uint16_t kCombinedOnlyFamily = kSocketFamily2C40;
constexpr uint8_t kCombinedOnlyRevision = 0;
constexpr uint32_t kSocketAllocStride = socket_fn::kAllocA - socket_fn::kAllocB;
// The combined register holds a, b and c a byte apart.
static_assert(~socket_fn::kAllocAllKeep ==
                      (socket_fn::kAllocAllA.mask | socket_fn::kAllocAllB.mask | socket_fn::kAllocAllC.mask) &&
                  socket_fn::kAllocAllA.shift() == 16 && socket_fn::kAllocAllB.shift() == 8 &&
                  socket_fn::kAllocAllC.shift() == 0,
              "combined allocation fields");

constexpr uint8_t kHubToHubAlloc = 56;
constexpr uint8_t kAlloc24 = 24;
constexpr uint8_t kAlloc32 = 32;
constexpr uint8_t kAlloc40 = 40;
constexpr uint8_t kAllocCode24 = 1;
constexpr uint8_t kAllocCode32 = 2;

// Allocation code read back from a link allocation register, by code.
constexpr uint8_t kDecodedAlloc[8] = {16, 24, 32, 16, 16, 16, 4, 8};

constexpr uint8_t kNoValue = 255;

// By family (not paired, paired), then: the family's two profiles of their
// own (1 and 2, or 3 and 4), or any other profile in single-socket mode, or
// not.
constexpr AllocTriple kAllocChoices[2][4] = {
    {{24, 16, 24}, {32, 8, 24}, {32, 0, 32}, {24, 16, 24}},
    {{40, 16, 32}, {32, 16, 40}, {40, 0, 40}, {32, 24, 32}},
};

// With both hubs: the smallest nonzero value among the hub's live links. In
// single-socket mode the value of the hub's last socket link instead, or of
// the other hub's when it has none.
[[gnu::noinline]] uint8_t pair_value(const LinkContext* c, unsigned h, const HubLinkAllocTable* links) {
  uint8_t t = kNoValue;
  // The links of hub h, then, only in single-socket mode when hub h has no
  // socket link, those of the other hub.
  for (unsigned k = 0; k < kHubLinkNumbers; ++k) {
    if (k == kLinksPerAgent && !(is_single_socket_mode(c) && t == kNoValue)) break;
    const unsigned n = k ^ h * kLinksPerAgent;  // hub h's links first
    const LinkRecord* l = hub_link(c, n);
    if (!l) continue;
    const uint8_t v = links->entry[n];
    // In single-socket mode the last socket link wins, otherwise the smallest
    // nonzero value.
    if (is_single_socket_mode(c) ? peer_is_socket(l) : v != 0 && v < t) t = v;
  }
  return t <= 2 ? 0 : uint8_t((t - 2) / 2);
}

// The smallest allocation the hub's live links read back, leaving out a link
// to the other hub when both are present; kNoValue when none is left.
[[gnu::noinline]] uint8_t smallest_allocation(const LinkContext* c, const AgentRecord* hub) {
  uint8_t m = kNoValue;
  for (unsigned i = 0; i != kLinksPerAgent; ++i) {
    const LinkRecord* l = active_link(hub, i);
    if (!l || (two_hubs(c) && peer_is_hub(l))) continue;
    const uint8_t v = kDecodedAlloc[kAllocCode.get(read32(c, link_reg(l, kBlockD, link_alloc_reg(i))))];
    if (v < m) m = v;
  }
  return m;
}

}  // namespace

void choose_allocations(LinkContext* c, SocketAllocTable* sockets, HubLinkAllocTable* links) {
  const bool paired = paired_family(c);
  const unsigned own = uint8_t(host_of(c)->alloc_profile - (paired ? 3 : 1));
  const AllocTriple& triple = kAllocChoices[paired][own < 2 ? own : is_single_socket_mode(c) ? 2 : 3];
  const uint8_t link_value = triple.alloc_c;
  AllocTriple* out = sockets->socket;
  for (const AgentRecord& socket : c->sockets) {
    if (socket.present) *out = triple;
    ++out;
  }
  // A link between the hubs counts as such only on a platform with both.
  for (unsigned n = 0; n < kHubLinkNumbers; ++n)
    if (const LinkRecord* l = hub_link(c, n))
      links->entry[n] = two_hubs(c) && peer_is_hub(l) ? kHubToHubAlloc : link_value;
}

void program_socket_allocations(LinkContext* c, const SocketAllocTable* sockets) {
  const AllocTriple* triple = sockets->socket;
  for (const AgentRecord& socket : c->sockets) {
    const uint8_t* v = &(triple++)->alloc_a;
    if (!socket.present) continue;
    // Members a, b, c go to registers 0x48, 0x44 and 0x40, written c first,
    // and all three to 0x60.
    const Reg fn = agent_reg(&socket, socket_fn::kDev, socket_fn::kFn);
    if (!(of_family(&socket, kCombinedOnlyFamily) && socket.revision == kCombinedOnlyRevision))
      for (unsigned k = 3; k-- > 0;)
        update32(c, fn + (socket_fn::kAllocA - k * kSocketAllocStride), ~socket_fn::kAllocValue.mask,
                 socket_fn::kAllocValue.prep(v[k]));
    const uint32_t all = uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | v[2];
    update32(c, fn + socket_fn::kAllocAll, socket_fn::kAllocAllKeep, all & ~socket_fn::kAllocAllKeep);
  }
}

void program_hub_link_allocations(LinkContext* c, const HubLinkAllocTable* links) {
  for (unsigned n = 0; n < kHubLinkNumbers; ++n) {
    const LinkRecord* l = hub_link(c, n);
    if (!l) continue;
    const Reg alloc = link_reg(l, kBlockD, link_alloc_reg(n % kLinksPerAgent));
    const uint8_t v = links->entry[n];
    if (v > kAlloc32) {
      update32(c, alloc, kAllocKeep, kAllocWide | (v == kAlloc40 ? kAllocWide40 : kAllocWide56));
    } else {
      and32(c, alloc, kAllocKeep);
      update32(c, alloc, ~kAllocCode.mask, v == kAlloc24 ? kAllocCode24 : kAllocCode32);
    }
  }
}

void program_pair_byte(LinkContext* c, const HubLinkAllocTable* links) {
  for (unsigned h = 0; h < kHubCount; ++h) {
    const AgentRecord* hub = &c->hubs[h];
    if (!hub->present) continue;
    uint32_t keep = ~0u, set = 0;
    if (two_hubs(c)) {
      keep &= ~hub_misc::kPairByte.mask;
      set |= hub_misc::kPairByte.prep(pair_value(c, h, links));
    }
    if (hub->revision >= kHubRev10) {
      keep &= ~hub_misc::kPairMode.mask;
      set |= hub_misc::kPairMode.prep(hub_misc::kPairModeFromRev10);
    }
    update32(c, hub_misc_reg(hub, hub_misc::kPairSettings), keep, set);
  }
}

void set_hub_pair_bit(LinkContext* c) {
  if (!two_hubs(c)) return;
  for (const AgentRecord& hub : c->hubs) or32(c, hub_misc_reg(&hub, hub_misc::kPairEnable), hub_misc::kPairBit);
}

void program_min_link_value(LinkContext* c) {
  for (unsigned h = 0; h < kHubCount; ++h) {
    const AgentRecord* hub = &c->hubs[h];
    if (!hub->present) continue;
    const uint32_t b8 = read32(c, hub_fabric_reg(hub, kSingleHubTuning));
    const uint8_t m = smallest_allocation(c, hub);
    // 8-bit arithmetic: a difference below zero wraps, and one hub caps it.
    uint8_t r;
    if (two_hubs(c)) {
      r = uint8_t(hub_misc::kPairByte.get(read32(c, hub_misc_reg(hub, hub_misc::kPairSettings))) - 2);
    } else {
      r = kTuneFlag.get(b8) ? uint8_t(m - kTuneP.get(b8) - kTuneQ.get(b8) - 3) : uint8_t(m - 3);
      if (r > hub_other::kMinLinkCap) r = hub_other::kMinLinkCap;
    }
    update32(c, agent_reg(hub, hub_other::kMinLinkDev, hub_other::kMinLinkFn, hub_other::kMinLink),
             ~hub_other::kMinLinkValue.mask, hub_other::kMinLinkValue.prep(r));
  }
}

}  // namespace linkinit
