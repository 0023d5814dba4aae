// The header every function that answers starts with: identification of the
// agent or link block.
#pragma once

#include <stdint.h>

namespace linkinit::cfg_header {

// clang-format off
constexpr uint32_t kVendorId = 0x00;         // 16 bits
  constexpr uint16_t kNoDevice = 0xFFFF;     //   nothing answers at this function
constexpr uint32_t kDeviceId = 0x02;         // 16 bits
constexpr uint32_t kRevision = 0x08;         // 8 bits
// clang-format on

}  // namespace linkinit::cfg_header
