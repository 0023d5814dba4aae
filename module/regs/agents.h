// Facts about the agents that several phases share: their fixed functions,
// the registers more than one phase touches, and the parts that behave
// differently. Registers only one phase uses stay with that phase.
#pragma once

#include <stdint.h>

#include "core/bits.h"

namespace linkinit {

// A socket's device 0, function 0: its identification, the link field
// register, the two ports and the allocation registers.
constexpr uint8_t kSocketDev = 0;
constexpr uint8_t kSocketFn = 0;

// Socket families that are singled out (device_id with its low 4 bits clear).
constexpr uint16_t kSocketFamily2C40 = 0x2C40;
constexpr uint16_t kSocketFamily2C70 = 0x2C70;

// An I/O hub's functions on its bus.
constexpr uint8_t kHubDev = 20;
constexpr uint8_t kHubIdFn = 0;       // identification, second-hub bus pair, hub status
constexpr uint8_t kHubScratchFn = 1;  // scratch registers, on I/O hub 0
constexpr uint8_t kHubCtlFn = 2;      // strap, reset control, per-link control and masks
constexpr uint8_t kHubMiscDev = 13;   // hub-wide settings
constexpr uint8_t kHubMiscFn = 7;
constexpr uint8_t kHubFabricDev = 16;  // the fabric function, also block C and D of hub links
constexpr uint8_t kHubFabricFn = 1;

// I/O hub revisions that change what is programmed.
constexpr uint8_t kHubRev10 = 0x10;
constexpr uint8_t kHubRev12 = 0x12;
constexpr uint8_t kHubRev13 = 0x13;

// The topology strap of the hub's control function.
constexpr uint32_t kHubStrap = 0xD4;

// Per-link registers of the hub's control function; link 1's sit one
// stride above link 0's.
constexpr uint32_t kHubLinkControl = 0x200;  // bit 0 enables the link; bits 4 and 5 report status
constexpr uint32_t kHubLinkMaskA = 0x204;
constexpr uint32_t kHubLinkMaskB = 0x234;
constexpr uint32_t kHubLinkStride = 0x80;

// Registers of the hub's fabric function that more than one phase sets or
// reads back.
constexpr uint32_t kFabricControl = 0x4C;
constexpr Field kFabricNodeId = field(21, 16);
constexpr uint32_t kFabric50 = 0x50;
constexpr uint32_t kFabricB8 = 0xB8;

// Node mask registers hold bit n for node n.
constexpr unsigned kNodeMaskBits = 64;

// Block A registers of an I/O hub link.
constexpr uint32_t kHubLinkMarks = 0xFFC;  // bit 31: a hub-to-hub link being swept; bit 24: hub 1's link to hub 0
// Settings every hub link is given, whether it is in use or not.
constexpr uint32_t kHubLinkB30 = 0xB30;
constexpr uint32_t kHubLinkB30Value = 0x0555438C;
constexpr uint32_t kHubLinkB34 = 0xB34;
constexpr uint32_t kHubLinkB34Value = 0xA4000660;
constexpr uint32_t kHubLinkB40 = 0xB40;
constexpr uint32_t kHubLinkB40Value = 0x00000008;

// The physical-layer registers of block A are given at a socket link's
// offsets; on an I/O hub link the same registers sit this much higher.
constexpr uint32_t kHubPhyDisplacement = 0x7C0;
constexpr uint32_t hub_phy_offset(uint32_t socket_off) { return socket_off + kHubPhyDisplacement; }

// The link capability register of the physical layer.
constexpr uint32_t kPhyCapability = 0x68;
constexpr Field kPhyCapCode = field(10, 8);
constexpr Field kPhyCapFeatures = field(14, 12);

}  // namespace linkinit
