// Link block E of an I/O hub link: device 17, function 1, which both links
// of the hub share.
#pragma once

#include <stdint.h>

#include "core/bits.h"

namespace linkinit::block_e {

// clang-format off
constexpr uint32_t kHubE0 = 0xE0;                   // 64 bits, the high half written back as read
  constexpr uint64_t kE0Clear = genmask(13, 7);
  constexpr uint32_t kE0Enable = bit(0);
  constexpr uint32_t kE0Extra = bit(1) | bit(5);    // with hub_e0_extra
// clang-format on

}  // namespace linkinit::block_e
