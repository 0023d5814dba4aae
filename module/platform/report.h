// Progress codes on the post port and in the scratch registers of I/O hub 0,
// status bytes, and the fatal halt.
#pragma once

#include <stdint.h>

#include "core/records.h"
#include "platform/config.h"
#include "regs/hub_scratch.h"

namespace linkinit {

constexpr uint16_t kDefaultPostPort = 0x80;

uint16_t post_port(const LinkContext* c);

void init_scratch_register(const LinkContext* c);
// Called from some eighty places with a constant byte, which in the image
// travels on the stack (platform/config.h).
// The progress codes are 0xA0 and up: taken as a signed byte, each is pushed
// with a one-byte immediate instead of four.
LINKINIT_BYTE_ON_STACK void report_progress_code(const LinkContext* c, int8_t code);
inline void report_progress(const LinkContext* c, uint8_t code) { report_progress_code(c, int8_t(code)); }
LINKINIT_BYTE_ON_STACK void set_status_byte2(const LinkContext* c, uint8_t value);
LINKINIT_BYTE_ON_STACK void set_status_byte1(const LinkContext* c, uint8_t value);
LINKINIT_BYTE_ON_STACK void set_status_byte0(const LinkContext* c, uint8_t value);
void record_fatal(const LinkContext* c, uint8_t major, uint8_t minor);
[[noreturn]] void fatal_halt(const LinkContext* c, uint8_t major, uint8_t minor);

}  // namespace linkinit
