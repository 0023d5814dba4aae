/*
 * Turns link records into register blocks and carries out 32-bit and 64-bit configuration accesses
 * on them. Single reads and writes unpack the block into bus, device and function and pack these
 * with the offset into one address; reg_update passes them to update32 instead.
 */
#include "fabric/fabric_regs.h"

namespace linkinit {
namespace fabric {

Block link_block(const LinkRecord* l, LinkBlockField which) {
  const uint8_t* r = reinterpret_cast<const uint8_t*>(l);
  // The record is read as raw bytes, a pair lying five bytes apart, so this depends on
  // LinkRecord's layout.
  return block_at(l->bus, r[which], r[which + 5]);
}

namespace {

constexpr uint8_t kWidth32 = 4;

uint32_t address_of_reg(Block b, uint32_t off) {
  const Bdf f = bdf_of(b);
  return pack_config_address(kWidth32, f.bus, f.dev, f.fn, off);
}

}  // namespace

// Kept out of line: the 64-bit forms call them twice.
__attribute__((noinline)) uint32_t reg_read(const LinkContext* c, Block b, uint32_t off) { return config_read(c, address_of_reg(b, off)); }
__attribute__((noinline)) void reg_write(const LinkContext* c, Block b, uint32_t off, uint32_t value) {
  config_write(c, address_of_reg(b, off), value);
}
uint32_t reg_update(const LinkContext* c, Block b, uint32_t off, uint32_t keep, uint32_t set) {
  return update32(c, bdf_of(b), off, keep, set);
}

// Two 32-bit accesses, low half first, as the hardware takes them.
uint64_t reg_read64(const LinkContext* c, Block b, uint32_t off) {
  const uint32_t low = reg_read(c, b, off);
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return uint64_t(reg_read(c, b, off + 4)) << 32 | low;
}
void reg_write64(const LinkContext* c, Block b, uint32_t off, uint64_t value) {
  reg_write(c, b, off, uint32_t(value));
  reg_write(c, b, off + 4, uint32_t(value >> 32));
}

// With two links per hub, n = 3 means hub 1, link 1. An absent hub gives null.
const LinkRecord* hub_link_at(const LinkContext* c, unsigned n) {
  const AgentRecord* hub = &c->hubs[n / kLinksPerAgent];
  return hub->present ? live_link(hub, n % kLinksPerAgent) : nullptr;
}

bool paired_family(const LinkContext* c) {
  return family_at_least(&c->sockets[0], kPairedFamily, 0) || family_at_least(&c->sockets[1], kPairedFamily, 0);
}

}  // namespace fabric
}  // namespace linkinit
