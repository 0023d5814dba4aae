// Device 20 of an I/O hub: identification, the hub status register, the
// topology strap and the platform reset control. I/O hub 0's copy on bus 0 is
// the platform's reference for the second hub and for the strap.
#pragma once

#include <stdint.h>

#include "platform/bits.h"

namespace linkinit::hubreg {

constexpr uint8_t kDev = 20;
constexpr uint8_t kIdFn = 0;    // identification, second-hub bus pair, hub status
constexpr uint8_t kCtlFn = 2;   // strap, reset control, per-link status

constexpr uint8_t kHub0Bus = 0;

// Common header of every agent and link block.
constexpr uint32_t kVendorId = 0x00;
constexpr uint32_t kDeviceId = 0x02;
constexpr uint32_t kRevision = 0x08;
constexpr uint16_t kNoDevice = 0xFFFF;

constexpr uint32_t kHubStatus = 0x9C;
constexpr uint32_t kHubStatusSecondHub = bit(25);
constexpr Field kHubStatusHubLink = field(28, 28);  // index of the link to the other hub

}  // namespace linkinit::hubreg
