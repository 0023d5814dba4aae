// I/O hub device 20, function 0: identification, where I/O hub 1 sits and
// whether it exists. I/O hub 0's copy on bus 0 is the platform's reference.
#pragma once

#include <stdint.h>

#include "core/bits.h"
#include "core/reg.h"

namespace linkinit::hub_id {

constexpr uint8_t kDev = 20;
constexpr uint8_t kFn = 0;
constexpr uint8_t kHub0Bus = 0;
constexpr Reg kHub0 = reg(kHub0Bus, kDev, kFn);

// clang-format off
constexpr uint32_t kHubStatus = 0x9C;
  constexpr uint32_t kSecondHub = bit(25);          // I/O hub 1 is attached
  constexpr Field kLinkToOtherHub = field(28, 28);  // index of the hub's link to the other hub
constexpr uint32_t kSecondHubBus = 0x160;           // 8 bits: I/O hub 1's bus
constexpr uint32_t kSecondHubBusLimit = 0x161;      // 8 bits: the hub exists when its bus is not above this
// clang-format on

}  // namespace linkinit::hub_id
