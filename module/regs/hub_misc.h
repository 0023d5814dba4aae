// I/O hub device 13, function 7, the hub's miscellaneous function: hub-wide
// settings; and the registers of the hub's other functions that are written
// by function rather than through a link.
#pragma once

#include <stdint.h>

#include "core/bits.h"
#include "core/reg.h"

namespace linkinit::hub_misc {

constexpr uint8_t kDev = 13;
constexpr uint8_t kFn = 7;

// clang-format off
constexpr uint32_t kMisc110 = 0x110;                // revision 0x10 settings
constexpr uint32_t kMisc118 = 0x118;
constexpr uint32_t kMisc128 = 0x128;
constexpr uint32_t kMisc130 = 0x130;
constexpr uint32_t kMisc134 = 0x134;
constexpr uint32_t kMisc140 = 0x140;
constexpr uint32_t kMisc144 = 0x144;
constexpr uint32_t kMisc194 = 0x194;
constexpr uint32_t kMisc19C = 0x19C;
constexpr uint32_t kMisc1D4 = 0x1D4;
constexpr uint32_t kLateSettings = 0x30C;
  constexpr uint32_t kLateBit20 = bit(20);          // cleared on revision 0x13 hubs unless strapped to keep it
constexpr uint32_t kLateSettingsByte2 = 0x30E;      // 8 bits: bits 16..23 of 0x30C
  constexpr uint8_t kByte2Bit4 = 0x10;              //   bit 20 of the dword
constexpr uint32_t kFabricJoin = 0x404;             // set with both hubs
  constexpr uint32_t kFabricJoinKeep = 0xF00008FF;
  constexpr uint32_t kFabricJoinSet = 0x20000800;
  constexpr uint32_t kFabricJoinUpToRev12 = 0xC0000000;
constexpr uint32_t kPairSettings = 0x408;
  constexpr Field kPairByte = field(31, 24);        // from the hub links' allocations, with both hubs
  constexpr Field kPairMode = field(23, 16);        // 0x50 from revision 0x10 on
  constexpr uint8_t kPairModeFromRev10 = 0x50;
  constexpr uint32_t kPairJoinBits = 0x00007C00;    // bits 10..14, with both hubs
constexpr uint32_t kJoinControl = 0x40C;
  constexpr Field kJoinByte = field(31, 24);        // 0x80 with both hubs
constexpr uint32_t kPairEnable = 0x448;
  constexpr uint32_t kPairBit = bit(30);
constexpr uint32_t kRev13Settings = 0x454;
  constexpr uint32_t kRev13Bits = 0x40200000;       // revision 0x13 exactly; later ones written back as read
// clang-format on

}  // namespace linkinit::hub_misc

// Registers of other hub functions, addressed by device and function.
namespace linkinit::hub_other {

// clang-format off
constexpr uint32_t kRev10Clear = 0x280;             // cleared on revision 0x10 hubs that ask for it,
struct Function { uint8_t dev, fn; };               //   in these functions
constexpr Function kRev10ClearFunctions[] = {{13, 3}, {13, 0}, {14, 0}};

constexpr uint8_t kMinLinkDev = 22;
constexpr uint8_t kMinLinkFn = 0;
constexpr uint32_t kMinLink = 0x60;
  constexpr Field kMinLinkValue = field(3, 0);
  constexpr uint8_t kMinLinkCap = 15;
// clang-format on

}  // namespace linkinit::hub_other
