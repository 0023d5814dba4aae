// Where things sit in the 32-bit physical address space of a simulated call.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace sim {

constexpr uint32_t kConfigWindowSize = 0x10000000;  // 256 buses of 1 MiB
constexpr uint32_t kDefaultBlockAddress = 0x00100000;
// Where a board's firmware puts the configuration window unless told otherwise.
constexpr uint32_t kDefaultEcamBase = 0xE0000000;
constexpr uint32_t kHostBlockSize = sizeof(linkinit::HostBlock);
// RAM for the stack of the emulated processor: just below the default block.
constexpr uint32_t kStackBase = 0x000F0000;
constexpr uint32_t kStackSize = 0x4000;
constexpr uint32_t kApicPageSize = 0x1000;
// The firmware image executes in place from flash, by default at the top of
// the 4 GiB space; the build's LINKINIT_FLASH_BASE and LINKINIT_FLASH_SIZE
// place it for module/firmware.ld and here alike.
#ifndef LINKINIT_SIM_FLASH_SIZE
#define LINKINIT_SIM_FLASH_SIZE 0x8000
#endif
constexpr uint32_t kFlashSize = LINKINIT_SIM_FLASH_SIZE;
#ifdef LINKINIT_SIM_FLASH_BASE
constexpr uint32_t kFlashBase = LINKINIT_SIM_FLASH_BASE;
#else
constexpr uint32_t kFlashBase = uint32_t(0x100000000ull - kFlashSize);
#endif
constexpr uint32_t kApicIdOffset = 0x20;
constexpr uint32_t kApicBaseMsr = 0x1B;

}  // namespace sim
