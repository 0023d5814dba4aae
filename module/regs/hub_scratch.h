// I/O hub 0, device 20, function 1: scratch registers that keep the progress
// and fatal codes across calls and warm resets.
#pragma once

#include <stdint.h>

#include "core/bits.h"
#include "core/reg.h"

namespace linkinit::hub_scratch {

constexpr uint8_t kDev = 20;
constexpr uint8_t kFn = 1;
constexpr Reg kHub0 = reg(0, kDev, kFn);

// clang-format off
constexpr uint32_t kProgress = 0x9C;
  constexpr Field kProgressCode = field(31, 24);
  constexpr Field kStatusByte2 = field(23, 16);
  constexpr Field kStatusByte1 = field(15, 8);
  constexpr Field kStatusByte0 = field(7, 0);
constexpr uint32_t kFatalHistory = 0xA0;
  constexpr Field kLatest = field(31, 16);          // (major, minor)
  constexpr Field kBefore = field(15, 0);           // the pair before it
constexpr uint32_t kInit = 0xA8;                    // written at every call
  constexpr uint32_t kInitValue = 0x01700000;
// clang-format on

}  // namespace linkinit::hub_scratch
