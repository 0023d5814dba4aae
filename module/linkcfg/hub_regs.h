// Registers and helpers shared by the files of the post-reset link phase.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/records.h"
#include "platform/bits.h"
#include "platform/config.h"

namespace linkinit {

// Hub revisions that change what the phase programs.
constexpr uint8_t kHubRev10 = 0x10;
constexpr uint8_t kHubRev12 = 0x12;
constexpr uint8_t kHubRev13 = 0x13;
constexpr uint8_t kAnyRevision = 0xFF;

// Hub link block A registers touched by more than one step.
constexpr uint32_t kRegF8C = 0xF8C;
constexpr uint32_t kF8CPrepBits = bit(19) | bit(21);  // revision 0x13 only, before negotiation
constexpr uint32_t kF8CBit14 = bit(14);               // revision 0x13 and later, after it
constexpr uint32_t kRegFE4 = 0xFE4;
constexpr uint32_t kFE4Bit22 = bit(22);  // set before the pre-reset phase on 0x12 and 0x13
constexpr uint32_t kFE4Bit23 = bit(23);  // follows hub_fe4_select after the reset

// Hub link group registers in block B (8-bit unless noted).
constexpr uint32_t kGroup80 = 0x80;
constexpr uint32_t kGroup81 = 0x81;
constexpr uint32_t kGroup82 = 0x82;  // 16-bit
constexpr uint32_t kGroup84 = 0x84;
constexpr uint32_t kGroup85 = 0x85;
constexpr uint32_t kGroup8E = 0x8E;  // 16-bit

// Hub functions addressed on the hub's bus (not through a link's blocks).
constexpr uint8_t kHubMiscDev = 13;
constexpr uint8_t kHubMiscFn = 7;
constexpr uint8_t kHubFabricDev = 16;
constexpr uint8_t kHubFabricFn = 1;
constexpr uint32_t kHubNodeMaskCtl = 0x40;  // written 1 with the node mask, bit 0 later cleared

// topology_mode 1 and 2 ask for the single-hub settings.
bool single_hub_topology(const LinkContext* c);

// Link i of an agent when the agent is present and the link in use and
// active; null otherwise. Bounded by the record, whatever link_count holds.
LinkRecord* active_link(AgentRecord* a, unsigned i);

// The hub links in visiting order, n = 0..3: hub n / 2, link n % 2. Null
// unless active_link gives it and the hub's revision is within [lo, hi].
LinkRecord* hub_link(LinkContext* c, unsigned n, uint8_t lo = 0, uint8_t hi = kAnyRevision);
constexpr unsigned kHubLinkSlots = kHubCount * kLinksPerAgent;

// A link's register blocks, named by where their device number sits in the
// LinkRecord; the function number is five bytes further on.
enum LinkBlock : uint8_t {
  kBlockA = offsetof(LinkRecord, dev_a),
  kBlockB = offsetof(LinkRecord, dev_b),
  kBlockC = offsetof(LinkRecord, dev_c),
  kBlockE = offsetof(LinkRecord, dev_e),
};
static_assert(offsetof(LinkRecord, func_a) == kBlockA + 5 && offsetof(LinkRecord, func_e) == kBlockE + 5,
              "block device and function fields");

Reg link_reg(const LinkRecord* l, LinkBlock b, uint32_t off = 0);
Reg hub_reg(const AgentRecord* a, uint8_t dev, uint8_t fn, uint32_t off = 0);

}  // namespace linkinit
