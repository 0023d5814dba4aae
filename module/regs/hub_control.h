// I/O hub device 20, function 2, the hub's control function: rate, strap,
// platform reset, and per-link status, enable and masks.
#pragma once

#include <stdint.h>

#include "core/bits.h"
#include "core/reg.h"

namespace linkinit::hub_ctl {

constexpr uint8_t kDev = 20;
constexpr uint8_t kFn = 2;
constexpr Reg kHub0 = reg(0, kDev, kFn);

// clang-format off
constexpr uint32_t kLinkMaskControl = 0x80;
  constexpr uint32_t kMaskHoldBits = bit(8) | bit(9);  // cleared after each link's masks are set
constexpr uint32_t kResetControl = 0xCC;
  constexpr uint32_t kPlatformReset = bit(10);      // a 0-to-1 edge resets the platform
constexpr uint32_t kHubRate = 0xD0;
  constexpr Field kRateField = field(1, 0);         // 0..3 for rate index 1, 2, 3, none
constexpr uint32_t kStrap = 0xD4;
  constexpr uint32_t kLinkToSocket1 = bit(10);
  constexpr uint32_t kLinkToSocket0 = bit(11);
  constexpr uint32_t kStrapped = bit(24);           // the hub's links go straight to the sockets
  constexpr uint32_t kKeepLateBits = bit(31);       // revision 0x13 hubs keep 0x30C bit 20 and 0x40 bit 0
constexpr uint32_t kWide1C0 = 0x1C0;
constexpr uint32_t kWide1EC = 0x1EC;
  constexpr uint32_t kWideBits = bit(0) | bit(1);   // set in both on every call

// Per-link registers: link 1's sit one stride above link 0's.
constexpr uint32_t kLinkStride = 0x80;
constexpr uint32_t kLinkStatus = 0x200;             // 0x280 for link 1
  constexpr uint32_t kLinkEnable = bit(0);
  constexpr Field kStatusB4 = field(4, 4);
  constexpr Field kStatusB5 = field(5, 5);
  constexpr uint32_t kAfterSweep = 0x108;           // written whole once the sweeps are done
constexpr uint32_t kLinkMaskA = 0x204;
  constexpr uint32_t kMaskABits = genmask(12, 0);
  constexpr uint32_t kMaskAAlwaysOff = bit(0);
  constexpr uint32_t kMaskAOffUpToRev12 = bit(2) | bit(5) | bit(7) | bit(11);
  constexpr uint32_t kMaskAOffFromRev13 = bit(2) | bit(3);
  constexpr uint32_t kMaskASweep = bit(5);          // cleared while the links are swept
constexpr uint32_t kLinkMaskB = 0x234;
  constexpr uint32_t kMaskBBits = 0x000EFF1F;       // bits 0..4, 8..15, 17..19
  constexpr uint32_t kMaskBTowardHub = bit(8);
  constexpr uint32_t kMaskBTowardSocket = bit(10);
// clang-format on

}  // namespace linkinit::hub_ctl
