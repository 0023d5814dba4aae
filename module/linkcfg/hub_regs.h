// Registers shared by the files of the post-reset link phase.
#pragma once

#include <stdint.h>

#include "context/context.h"
#include "core/bits.h"
#include "platform/config.h"

namespace linkinit {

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

// In the hub's fabric function: written 1 with the node mask, bit 0 later cleared.
constexpr uint32_t kHubNodeMaskCtl = 0x40;

// topology_mode 1 and 2 ask for the single-hub settings.
inline bool single_hub_topology(const LinkContext* c) {
  const uint8_t mode = host_of(c)->topology_mode;
  return mode == 1 || mode == 2;
}

}  // namespace linkinit
