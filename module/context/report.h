// Progress codes on the post port and in the scratch registers of I/O hub 0,
// status bytes, and the fatal halt.
#pragma once

#include <stdint.h>

#include "core/records.h"
#include "platform/config.h"
#include "regs/agents.h"

namespace linkinit {

// Scratch registers of I/O hub 0: bus 0, device 20, function 1.
constexpr Reg kScratch = reg(0, kHubDev, kHubScratchFn);
constexpr Reg kProgressScratch = kScratch + 0x9C;  // code 31..24, status bytes 2, 1, 0 below
constexpr Reg kFatalHistory = kScratch + 0xA0;     // latest (major, minor) 31..16, the one before 15..0
constexpr Reg kScratchA8 = kScratch + 0xA8;
constexpr uint32_t kScratchA8Value = 0x01700000;

constexpr uint16_t kDefaultPostPort = 0x80;

uint16_t post_port(const LinkContext* c);

void init_scratch_register(const LinkContext* c);
void report_progress(const LinkContext* c, uint8_t code);
void set_status_byte2(const LinkContext* c, uint8_t value);
void set_status_byte1(const LinkContext* c, uint8_t value);
void set_status_byte0(const LinkContext* c, uint8_t value);
void record_fatal(const LinkContext* c, uint8_t major, uint8_t minor);
[[noreturn]] void fatal_halt(const LinkContext* c, uint8_t major, uint8_t minor);

}  // namespace linkinit
