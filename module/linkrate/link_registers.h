// Registers that several steps of the pre-reset link phase touch. The
// physical-layer registers of a link's block A are named by their socket
// link offsets; phy_reg finds them on an I/O hub link.
#pragma once

#include <stdint.h>

#include "context/context.h"
#include "core/bits.h"
#include "platform/config.h"

// Small helpers called from several places stay out of line: in a 32-bit
// image each inlined copy of a register access costs more than the call.
#define LI_OUT_OF_LINE __attribute__((noinline))

namespace linkinit::linkrate {

constexpr uint32_t kLinkSetup = 0x6C;          // 0x82C on an I/O hub link
constexpr uint32_t kSetupHubTrigger = bit(0);  // I/O hub links: retrain with the current settings
constexpr uint32_t kSetupSweep = bit(3);
constexpr uint32_t kSetupBit7 = bit(7);
constexpr uint32_t kSetupBit13 = bit(13);
constexpr uint32_t kSetupLinkOption = bit(22);
constexpr uint32_t kSetupFastRate = bit(23);  // rate index 2 or 3

constexpr uint32_t kParamX = 0xA4;  // 0x864 on an I/O hub link
constexpr uint32_t kParamY = 0x94;  // 0x854
constexpr uint32_t kParamZ = 0x9C;  // 0x85C
constexpr Field kParamXPair0 = field(21, 14);
constexpr Field kParamXPair1 = field(13, 10);
constexpr Field kParamZPair0 = field(23, 16);  // the field the tuning sweep moves

static_assert(hub_phy_offset(kLinkSetup) == 0x82C && hub_phy_offset(kParamX) == 0x864 &&
                  hub_phy_offset(kParamY) == 0x854 && hub_phy_offset(kParamZ) == 0x85C,
              "I/O hub link offsets");

}  // namespace linkinit::linkrate
