// Registers of I/O hub 0's device 20 that discovery reads: identification,
// the hub status register, the topology strap and the platform reset
// control. I/O hub 0's copy on bus 0 is the platform's reference for the
// second hub and for the strap.
#pragma once

#include <stdint.h>

#include "context/context.h"

namespace linkinit::hubreg {

constexpr uint8_t kHub0Bus = 0;
constexpr Reg kHub0Id = reg(kHub0Bus, kHubDev, kHubIdFn);
constexpr Reg kHub0Ctl = reg(kHub0Bus, kHubDev, kHubCtlFn);

// Common header of every agent and link block.
constexpr uint32_t kVendorId = 0x00;
constexpr uint32_t kDeviceId = 0x02;
constexpr uint32_t kRevision = 0x08;
constexpr uint16_t kNoDevice = 0xFFFF;

// Identification function of a hub.
constexpr uint32_t kHubStatus = 0x9C;
constexpr uint32_t kHubStatusSecondHub = bit(25);
constexpr Field kHubStatusHubLink = field(28, 28);  // index of the link to the other hub

// The link of a present hub that its status register names as the one to
// the other hub.
LinkRecord* link_to_other_hub(const LinkContext* c, AgentRecord* hub);

}  // namespace linkinit::hubreg
