// The parts of the platform that behave differently: socket families and
// I/O hub revisions, as their identification registers report them.
#pragma once

#include <stdint.h>

namespace linkinit {

// Socket families: device_id with its low 4 bits clear.
constexpr uint16_t kSocketFamilyMask = 0xFFF0;
constexpr uint16_t kSocketFamily2C40 = 0x2C40;  // revision 0 reads its trained bit inverted
constexpr uint16_t kSocketFamily2C70 = 0x2C70;  // pairs its node targets, takes larger allocations

// I/O hub revisions that change what is programmed.
constexpr uint8_t kHubRev10 = 0x10;
constexpr uint8_t kHubRev12 = 0x12;
constexpr uint8_t kHubRev13 = 0x13;

}  // namespace linkinit
