// Link block A, the physical layer. Its registers are given at a socket
// link's offsets; on an I/O hub link the same registers sit kHubDisplacement
// higher in the function. Registers only hub links have are given at their
// hub offsets.
#pragma once

#include <stdint.h>

#include "core/bits.h"

namespace linkinit::phy {

constexpr uint32_t kHubDisplacement = 0x7C0;
constexpr uint32_t hub_offset(uint32_t socket_off) { return socket_off + kHubDisplacement; }

// clang-format off
constexpr uint32_t kRateCodes = 0x50;               // socket links
  constexpr Field kCurRateCode = field(6, 0);       //   the rate in effect
  constexpr Field kAuxRateCode = field(14, 8);
  constexpr Field kMinRateCode = field(22, 16);
  constexpr Field kMaxRateCode = field(30, 24);
constexpr uint32_t kTargetRate = 0x54;              // socket links: taken at the next reset
  constexpr uint32_t kTargetRateMask = 0x7F;
constexpr uint32_t kCapability = 0x68;
  constexpr Field kCapCode = field(10, 8);
  constexpr Field kCapFeatures = field(14, 12);
  constexpr uint8_t kCapFeature1 = 0x1;             //   bits of kCapFeatures
  constexpr uint8_t kCapFeature2 = 0x4;
constexpr uint32_t kLinkSetup = 0x6C;
  constexpr uint32_t kSetupRetrain = bit(0);        // hub links: retrain with the current settings
  constexpr uint32_t kSetupSweep = bit(3);          // the swept field takes effect at each retrain
  constexpr uint32_t kSetupCommitFirst = bit(13);   // set last on a link programmed for the reset,
  constexpr uint32_t kSetupCommitSecond = bit(7);   //   bit 13 first, then bit 7
  constexpr uint32_t kSetupLinkOption = bit(22);
  constexpr uint32_t kSetupFastRate = bit(23);      // rate index 2 or 3
constexpr uint32_t kLinkStatus = 0x80;              // 0x840 on a hub link
  constexpr uint32_t kLinkAlive = bit(0);
  constexpr uint8_t kHubLaneBit1 = bit(1);          //   hub links, written through the low byte
  constexpr Field kLinkTrained = field(26, 26);
constexpr uint32_t kParamY = 0x94;
  constexpr Field kParamYPair0 = field(19, 16);
  constexpr Field kParamYPair1 = field(11, 8);
  constexpr Field kParamYPair2 = field(3, 0);
constexpr uint32_t kParamZ = 0x9C;
  constexpr Field kParamZPair0 = field(23, 16);     // the field the tuning sweep moves
  constexpr Field kParamZPair1 = field(11, 8);      //   socket links; 13..8 on hub links
  constexpr Field kParamZPair2 = field(3, 0);       //   socket links; 5..0 on hub links
  constexpr Field kHubParamZPair1 = field(13, 8);
  constexpr Field kHubParamZPair2 = field(5, 0);
constexpr uint32_t kParamX = 0xA4;
  constexpr Field kParamXPair0 = field(21, 14);
  constexpr Field kParamXPair1 = field(13, 10);
  constexpr Field kParamXPair2 = field(7, 0);
  constexpr Field kParamXHigh = field(21, 16);      // what a socket port takes from it
constexpr uint32_t kFeature1Param = 0xD0;
  constexpr Field kFeature1Hi = field(11, 10);
  constexpr Field kFeature1Lo = field(5, 0);
constexpr uint32_t kWindowSelect = 0xE0;
  constexpr Field kWindowSub = field(23, 16);       // the data register shows this sub-register
constexpr uint32_t kWindowData = 0xF4;

// Hub links only, at their hub offsets.
constexpr uint32_t kHubPhyStatus = 0x820;
  constexpr uint32_t kPhyStatusKeep = 0xFFFF0000;   // the low half is cleared once captured
constexpr uint32_t kSweepStatus = 0x860;
  constexpr Field kSweepStatusByte = field(31, 24);
  constexpr uint8_t kSweepAbort = 0x40;             // the far end gave up
constexpr uint32_t kHub900 = 0x900;                 // strobed from revision 0x10 on; set on a link not in use
constexpr uint32_t kHub984 = 0x984;                 // from revision 0x10 on
constexpr uint32_t kHub998 = 0x998;                 // set on a link not in use
constexpr uint32_t kHubA00 = 0xA00;                 // from revision 0x10 on
constexpr uint32_t kHubA08 = 0xA08;                 // strobed from revision 0x10 on
constexpr uint32_t kSweepCountA = 0xA10;
constexpr uint32_t kSweepCountB = 0xA14;
constexpr uint32_t kHubA40 = 0xA40;                 // from revision 0x10 on
constexpr uint32_t kHubA44 = 0xA44;                 // from revision 0x10 on
constexpr uint32_t kHubB00 = 0xB00;                 // set on a link not in use
constexpr uint32_t kHubB08 = 0xB08;                 // set on a link not in use
constexpr uint32_t kHubB0C = 0xB0C;                 // set on a link not in use
constexpr uint32_t kHubB30 = 0xB30;                 // settings every hub link is given
  constexpr uint32_t kHubB30Value = 0x0555438C;
constexpr uint32_t kHubB34 = 0xB34;
  constexpr uint32_t kHubB34Value = 0xA4000660;
constexpr uint32_t kHubB3C = 0xB3C;                 // set twice on a link not in use
constexpr uint32_t kHubB40 = 0xB40;
  constexpr uint32_t kHubB40Value = 0x00000008;
constexpr uint32_t kHubTail = 0xB48;                // after the link parameters
  constexpr uint32_t kTailBits = bit(4);
  constexpr uint32_t kTailRev13Bits = bit(1);
constexpr uint32_t kHubB8C = 0xB8C;                 // set on a link not in use
constexpr uint32_t kHubBE0 = 0xBE0;                 // revision 0x10 settings, by link
constexpr uint32_t kHubBE4 = 0xBE4;                 // revision 0x10 settings
constexpr uint32_t kLinkGroupCheck = 0xD54;         // compared here, written whole in block B
  constexpr Field kGroupUpper = field(8, 6);
  constexpr Field kGroupLower = field(5, 3);
  constexpr uint32_t kGroupBit1 = bit(1);
  constexpr uint8_t kGroupDefault = 7;
constexpr uint32_t kLinkNumber = 0xD58;             // revision 0x10 settings
  constexpr Field kLinkNumberField = field(13, 8);
  constexpr uint32_t kLinkNumberBits = bit(14) | bit(15);
constexpr uint32_t kHubF00 = 0xF00;                 // revision 0x10 settings: cleared
constexpr uint32_t kNegotiation = 0xF8C;
  constexpr uint32_t kNegotiationPrep = bit(19) | bit(21);  // revision 0x13, before the negotiation
  constexpr uint32_t kNegotiationDone = bit(14);     // revision 0x13 on, after it
constexpr uint32_t kOptionCompanion = 0xF9C;
  constexpr uint32_t kCompanionBit18 = bit(18);     // set with 0xFE4 bit 23 cleared
constexpr uint32_t kJoinSettings = 0xFD8;
constexpr uint32_t kJoinSettings2 = 0xFDC;
constexpr uint32_t kLinkOptions = 0xFE4;
  constexpr uint32_t kEarlyOption = bit(22);         // revisions 0x12 and 0x13, before the pre-reset phase
  constexpr uint32_t kSelectedOption = bit(23);      // follows hub_fe4_select after the reset
constexpr uint32_t kNodeSettings = 0xFF4;
  constexpr uint32_t kNodeSettingsLive = bit(3);
  constexpr uint32_t kNoNodesOff = bit(2);           // cleared with both hubs when no socket node is set
  constexpr uint32_t kDualHubBits = genmask(20, 5);
constexpr uint32_t kLinkMarks = 0xFFC;
  constexpr uint32_t kMarkHub1ToHub0 = bit(24);      // hub 1's link to hub 0
  constexpr uint32_t kMarkSweptPair = bit(31);       // both ends of a hub-to-hub link while it is swept
// clang-format on

static_assert(hub_offset(kLinkStatus) == 0x840 && hub_offset(kCapability) == 0x828 && hub_offset(kLinkSetup) == 0x82C &&
                  hub_offset(kParamX) == 0x864 && hub_offset(kParamY) == 0x854 && hub_offset(kParamZ) == 0x85C &&
                  hub_offset(kFeature1Param) == 0x890 && hub_offset(kWindowSelect) == 0x8A0 &&
                  hub_offset(kWindowData) == 0x8B4,
              "hub link offsets");

}  // namespace linkinit::phy
