// Hub functions, registers and access helpers shared by the routing, fabric
// and allocation steps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/context.h"
#include "platform/bits.h"
#include "platform/config.h"

namespace linkinit {
namespace fabric {

// Fabric function of a hub: device 16, function 1 of its bus.
constexpr uint8_t kFabricDev = 16;
constexpr uint8_t kFabricFn = 1;
constexpr uint32_t kFabricControl = 0x4C;  // node id of the hub in bits 16..21
constexpr uint32_t kNodeMask58 = 0x58;     // 64-bit node mask, bit n for node n

// Hub-wide settings: device 13, function 7.
constexpr uint8_t kMiscDev = 13;
constexpr uint8_t kMiscFn = 7;
constexpr uint32_t kMisc408 = 0x408;
constexpr Field kPairByte = field(31, 24);

// Link allocation register on a hub link's block D, one per link.
constexpr uint32_t kLinkAlloc0 = 0xB0;
constexpr uint32_t kLinkAllocStride = 4;
constexpr Field kAllocCode = field(2, 0);

constexpr uint8_t kHubRev10 = 0x10;
constexpr uint8_t kHubRev12 = 0x12;
constexpr uint8_t kHubRev13 = 0x13;

// Sockets of this family pair their node targets and take larger allocations.
constexpr uint16_t kPairedFamily = 0x2C70;

// A register block packed as bus << 16 | device << 8 | function. One 32-bit
// argument costs far less code at every call than the three bytes of a Bdf,
// which matters for a phase made of little else than register calls.
using Block = uint32_t;
constexpr Block block_at(uint8_t bus, uint8_t dev, uint8_t fn) {
  return uint32_t(bus) << 16 | uint32_t(dev) << 8 | fn;
}
constexpr Bdf bdf_of(Block b) { return Bdf{uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)}; }
inline Block fabric_block(const AgentRecord* hub) { return block_at(hub->bus, kFabricDev, kFabricFn); }
inline Block misc_block(const AgentRecord* hub) { return block_at(hub->bus, kMiscDev, kMiscFn); }

// A link's block by where its device number sits in the LinkRecord; the
// function number is five bytes further on.
enum LinkBlockField : uint8_t {
  kLinkBlockA = offsetof(LinkRecord, dev_a),
  kLinkBlockB = offsetof(LinkRecord, dev_b),
  kLinkBlockC = offsetof(LinkRecord, dev_c),
  kLinkBlockD = offsetof(LinkRecord, dev_d),
};
static_assert(offsetof(LinkRecord, func_a) == kLinkBlockA + 5 && offsetof(LinkRecord, func_d) == kLinkBlockD + 5,
              "block device and function fields");
Block link_block(const LinkRecord* l, LinkBlockField which);

uint32_t reg_read(const LinkContext* c, Block b, uint32_t off);
void reg_write(const LinkContext* c, Block b, uint32_t off, uint32_t value);
uint32_t reg_update(const LinkContext* c, Block b, uint32_t off, uint32_t keep, uint32_t set);
uint64_t reg_read64(const LinkContext* c, Block b, uint32_t off);
void reg_write64(const LinkContext* c, Block b, uint32_t off, uint64_t value);

// Link i of an agent when it is below link_count and active; null otherwise.
inline const LinkRecord* live_link(const AgentRecord* a, unsigned i) {
  const LinkRecord* l = &a->links[i];
  return i < a->link_count && l->active ? l : nullptr;
}

// Hub links by number n = 2h + i, link i of hub h, the order of the hub link
// allocation entries: the link when its hub is present and it is live.
const LinkRecord* hub_link_at(const LinkContext* c, unsigned n);
constexpr unsigned kHubLinkCount = kHubCount * kLinksPerAgent;

inline uint32_t link_alloc_reg(unsigned link) { return kLinkAlloc0 + link * kLinkAllocStride; }

// Presence of a socket is not consulted: an absent socket's identifier counts.
bool paired_family(const LinkContext* c);

}  // namespace fabric
}  // namespace linkinit
