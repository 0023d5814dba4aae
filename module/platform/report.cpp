#include "platform/report.h"

#include "platform/config.h"
#include "platform/hw.h"

namespace linkinit {

namespace {

constexpr Reg kProgress = hub_scratch::kHub0 + hub_scratch::kProgress;
constexpr Reg kFatalHistory = hub_scratch::kHub0 + hub_scratch::kFatalHistory;
constexpr Reg kInit = hub_scratch::kHub0 + hub_scratch::kInit;

void set_status_field(const LinkContext* c, Field f, uint8_t value) { update32(c, kProgress, ~f.mask, f.prep(value)); }

}  // namespace

// Looked up on every report, so an override is in effect from the first code.
uint16_t post_port(const LinkContext* c) {
  const HostBlock* h = static_cast<const HostBlock*>(hw::phys_to_ptr(c->host));
  return h->post_port_override ? h->post_port : kDefaultPostPort;
}

void init_scratch_register(const LinkContext* c) {
  (void)read32(c, kInit);
  write32(c, kInit, hub_scratch::kInitValue);
}

// A plain write: a new code clears all three status bytes.
LINKINIT_BYTE_ON_STACK void report_progress_code(const LinkContext* c, int8_t signed_code) {
  const uint8_t code = uint8_t(signed_code);
  port_out8(post_port(c), code);
  write32(c, kProgress, hub_scratch::kProgressCode.prep(code));
}

// Byte 2 clears bytes 1 and 0: a new step starts them afresh.
LINKINIT_BYTE_ON_STACK void set_status_byte2(const LinkContext* c, uint8_t value) {
  update32(c, kProgress, hub_scratch::kProgressCode.mask, hub_scratch::kStatusByte2.prep(value));
}

LINKINIT_BYTE_ON_STACK void set_status_byte1(const LinkContext* c, uint8_t value) {
  set_status_field(c, hub_scratch::kStatusByte1, value);
}

LINKINIT_BYTE_ON_STACK void set_status_byte0(const LinkContext* c, uint8_t value) {
  set_status_field(c, hub_scratch::kStatusByte0, value);
}

// Keeps the two latest (major, minor) pairs, newest in the upper half.
void record_fatal(const LinkContext* c, uint8_t major, uint8_t minor) {
  const uint16_t port = post_port(c);
  const uint32_t r = read32(c, kFatalHistory);
  write32(c, kFatalHistory,
          hub_scratch::kLatest.prep((uint32_t(major) << 8) | minor) | hub_scratch::kBefore.prep(r >> 16));
  port_out8(port, major);
}

void fatal_halt(const LinkContext* c, uint8_t major, uint8_t minor) {
  record_fatal(c, major, minor);
  hw::spin();
}

}  // namespace linkinit
