// I/O hub device 16, function 1, the hub's fabric function: node id, node
// masks, routing targets and link allocations. It is also block C and block
// D of both hub links.
#pragma once

#include <stdint.h>

#include "core/bits.h"
#include "core/reg.h"

namespace linkinit::hub_fabric {

constexpr uint8_t kDev = 16;
constexpr uint8_t kFn = 1;

// Node mask registers are 64 bits, bit n for node n.
constexpr unsigned kNodeMaskBits = 64;

// clang-format off
constexpr uint32_t kNodeMaskControl = 0x40;
  constexpr uint32_t kNodeMaskEnable = bit(0);       // written 1 with the hub node mask
constexpr uint32_t kHubNodeMask = 0x44;              // 64 bits: the nodes behind the hub's link 1
constexpr uint32_t kControl = 0x4C;                  // the fabric control register
  constexpr uint32_t kTargetEnable = bit(0);         // route by the node target register
  constexpr uint32_t kSecondHubShares = bit(3);      // a second hub shares the fabric
  constexpr uint32_t kControlBits6And7 = bit(6) | bit(7);
  constexpr Field kNodeId = field(21, 16);
  constexpr Field kFixedTarget = field(24, 22);      // the one node every target goes to
  constexpr Field kSingleHubHigh = field(31, 30);
  constexpr Field kSingleHubLow = field(29, 28);
constexpr uint32_t kFabricConfig = 0x50;
  constexpr Field kSingleHubConfig = field(11, 8);
  constexpr uint32_t kSecondHubJoins = bit(14);
  constexpr Field kConfigMode = field(19, 16);
constexpr uint32_t kSocketNodes = 0x58;              // 64 bits: every present socket
constexpr uint32_t kEarlyConfig = 0x64;              // hubs before revision 0x10
constexpr uint32_t kNodeTarget = 0x80;               // 64 bits
  constexpr uint32_t kNodeTargetEnable = bit(0);
  constexpr unsigned kTargetEntries = 8;             // entry k in bits 16 + 6k .. 21 + 6k
  constexpr uint8_t kFirstEntryBit = 16;
  constexpr uint8_t kEntryWidth = 6;
  constexpr uint8_t kEntryMask = 0x3F;
constexpr uint32_t kEarlyTargets = 0x8C;
  constexpr uint32_t kEarlyTargetsValue = 0x8B;
constexpr uint32_t kSecondHubRouting = 0xAC;         // I/O hub 1 only
  constexpr uint32_t kSecondHubRoutingKeep = ~genmask(13, 8);
  constexpr uint32_t kSecondHubRoutingSet = bit(0);
constexpr uint32_t kLinkAlloc = 0xB0;                // link 1's at 0xB4
constexpr uint32_t kLinkAllocStride = 4;
  constexpr Field kAllocCode = field(2, 0);          // 1 for 24, 2 for 32
  constexpr uint32_t kAllocKeep = ~genmask(15, 12);
  constexpr uint32_t kAllocWide = bit(16) | bit(1);  // values above 32
  constexpr uint32_t kAllocWide40 = 0x38;
  constexpr uint32_t kAllocWide56 = 0x08;
constexpr uint32_t kSingleHubTuning = 0xB8;          // written by single-hub tuning, read by the allocations
  constexpr Field kTuneFlag = field(16, 16);        // P and Q count only with it
  constexpr Field kTuneQ = field(15, 12);
  constexpr Field kTuneR = field(11, 8);
  constexpr Field kTuneP = field(7, 4);
  constexpr Field kTuneS = field(3, 0);
constexpr uint32_t kLateConfig = 0xC0;
constexpr uint32_t kNonzeroSocketNodes = 0xC4;       // 64 bits: sockets other than node 0
constexpr uint32_t kLateSocketNodes = 0xD0;          // 64 bits: node 0 only with both hubs
constexpr uint32_t kHub0Node = 0xD8;                 // 64 bits: I/O hub 0's node
// clang-format on

constexpr uint32_t link_alloc_reg(unsigned link) { return kLinkAlloc + link * kLinkAllocStride; }

}  // namespace linkinit::hub_fabric
