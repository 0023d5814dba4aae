#include "context/report.h"

#include "context/context.h"
#include "platform/config.h"
#include "platform/hw.h"

namespace linkinit {

namespace {

void update_progress_scratch(const LinkContext* c, uint32_t keep, uint32_t value) {
  update32(c, kProgressScratch, keep, value);
}

}  // namespace

// Looked up on every report, so an override is in effect from the first code.
uint16_t post_port(const LinkContext* c) {
  const HostBlock* h = host_of(c);
  return h->post_port_override ? h->post_port : kDefaultPostPort;
}

void init_scratch_register(const LinkContext* c) {
  (void)read32(c, kScratchA8);
  write32(c, kScratchA8, kScratchA8Value);
}

// A plain write: a new code clears all three status bytes.
void report_progress(const LinkContext* c, uint8_t code) {
  port_out8(post_port(c), code);
  write32(c, kProgressScratch, uint32_t(code) << 24);
}

void set_status_byte2(const LinkContext* c, uint8_t value) {
  update_progress_scratch(c, 0xFF000000, uint32_t(value) << 16);
}

void set_status_byte1(const LinkContext* c, uint8_t value) {
  update_progress_scratch(c, 0xFFFF00FF, uint32_t(value) << 8);
}

void set_status_byte0(const LinkContext* c, uint8_t value) { update_progress_scratch(c, 0xFFFFFF00, value); }

// Keeps the two latest (major, minor) pairs, newest in the upper half.
void record_fatal(const LinkContext* c, uint8_t major, uint8_t minor) {
  const uint16_t port = post_port(c);
  const uint32_t r = read32(c, kFatalHistory);
  write32(c, kFatalHistory, (uint32_t(major) << 24) | (uint32_t(minor) << 16) | (r >> 16));
  port_out8(port, major);
}

void fatal_halt(const LinkContext* c, uint8_t major, uint8_t minor) {
  record_fatal(c, major, minor);
  hw::spin();
}

}  // namespace linkinit
