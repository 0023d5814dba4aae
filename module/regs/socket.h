// A socket's functions: device 0, function 0 (identification, the link field,
// the two ports, allocations), the link-layer functions of its links (device
// 2, functions 0 and 4) and the tuning function (device 3, function 0).
#pragma once

#include <stdint.h>

#include "core/bits.h"

namespace linkinit::socket_fn {

constexpr uint8_t kDev = 0;
constexpr uint8_t kFn = 0;

// clang-format off
constexpr uint32_t kAllocC = 0x40;                  // c at 0x40, b at 0x44, a at 0x48
constexpr uint32_t kAllocB = 0x44;
constexpr uint32_t kAllocA = 0x48;
  constexpr Field kAllocValue = field(5, 0);
constexpr uint32_t kAllocAll = 0x60;
  constexpr Field kAllocAllA = field(21, 16);
  constexpr Field kAllocAllB = field(13, 8);
  constexpr Field kAllocAllC = field(5, 0);
  constexpr uint32_t kAllocAllKeep = 0xFFC0C0C0;
constexpr uint32_t kLinkFieldReg = 0xC0;
  constexpr Field kLinkFieldSource = field(6, 0);   // what the untrained-link reset copies
  constexpr Field kLinkField = field(14, 8);
  constexpr uint32_t kLinkFieldSet = bit(15);
constexpr uint32_t kPortSelect = 0xD0;
  constexpr uint32_t kPortBInUse = bit(0);
  constexpr uint32_t kPortAInUse = bit(1);
  constexpr uint32_t kPortBLink1 = bit(2);          // the port follows link 1
  constexpr uint32_t kPortALink1 = bit(3);
constexpr uint32_t kPortBControl = 0xE0;           // port A's at 0xF0
constexpr uint32_t kPortAControl = 0xF0;
  constexpr uint32_t kPortOn = bit(7);
  constexpr uint32_t kPortLinkOption = bit(22);
constexpr uint32_t kPortBParams = 0xE4;            // port A's at 0xF4
constexpr uint32_t kPortAParams = 0xF4;
  constexpr uint32_t kPortParamKeep = 0xFFC0C300;   // bits 0..7 cleared
  constexpr Field kPortParamHigh = field(21, 16);
  constexpr Field kPortParamLow = field(13, 10);
// clang-format on

// The link-layer functions of the two links, whether the socket is there or not.
constexpr uint8_t kLinkLayerDev = 2;
constexpr uint8_t kLinkLayerFns[] = {0, 4};

// Tuning by topology: 5-bit fields, the bits around them preserved.
constexpr uint8_t kTuneDev = 3;
constexpr uint8_t kTuneFn = 0;
// clang-format off
constexpr uint32_t kTune70 = 0x70;
  constexpr Field kTune70Low = field(4, 0);
  constexpr Field kTune70Mid = field(12, 8);
  constexpr Field kTune70High = field(20, 16);
constexpr uint32_t kTune74 = 0x74;
  constexpr Field kTune74Low = field(4, 0);
  constexpr Field kTune74Mid = field(12, 8);
// clang-format on

}  // namespace linkinit::socket_fn
