// Hub registers and helpers shared by the routing, fabric and allocation
// steps.
#pragma once

#include <stdint.h>

#include "context/context.h"
#include "core/bits.h"
#include "platform/config.h"

namespace linkinit {
namespace fabric {

// Fabric function: 64-bit node mask, bit n for node n.
constexpr uint32_t kNodeMask58 = 0x58;

// Hub-wide settings.
constexpr uint32_t kMisc408 = 0x408;
constexpr Field kPairByte = field(31, 24);

// Link allocation register on a hub link's block D, one per link.
constexpr uint32_t kLinkAlloc0 = 0xB0;
constexpr uint32_t kLinkAllocStride = 4;
constexpr Field kAllocCode = field(2, 0);
inline uint32_t link_alloc_reg(unsigned link) { return kLinkAlloc0 + link * kLinkAllocStride; }

// Sockets of this family pair their node targets and take larger allocations.
constexpr uint16_t kPairedFamily = kSocketFamily2C70;

// Presence of a socket is not consulted: an absent socket's identifier counts.
inline bool paired_family(const LinkContext* c) {
  return family_at_least(&c->sockets[0], kPairedFamily, 0) || family_at_least(&c->sockets[1], kPairedFamily, 0);
}

}  // namespace fabric
}  // namespace linkinit
