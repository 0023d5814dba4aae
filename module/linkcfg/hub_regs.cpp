#include "linkcfg/hub_regs.h"

#include "core/context.h"

namespace linkinit {

bool single_hub_topology(const LinkContext* c) {
  const uint8_t mode = host_of(c)->topology_mode;
  return mode == 1 || mode == 2;
}

LinkRecord* active_link(AgentRecord* a, unsigned i) {
  return a->present && i < a->link_count && i < kLinksPerAgent && a->links[i].active ? &a->links[i] : nullptr;
}

LinkRecord* hub_link(LinkContext* c, unsigned n, uint8_t lo, uint8_t hi) {
  AgentRecord* hub = &c->hubs[(n >> 1) & 1];
  if (hub->revision < lo || hub->revision > hi) return nullptr;
  return active_link(hub, n & 1);
}

Reg link_reg(const LinkRecord* l, LinkBlock b, uint32_t off) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(l);
  return pack_config_address(0, l->bus, bytes[b], bytes[b + 5], off);
}

Reg hub_reg(const AgentRecord* a, uint8_t dev, uint8_t fn, uint32_t off) {
  return pack_config_address(0, a->bus, dev, fn, off);
}

Bdf reg_function(Reg r) { return Bdf{uint8_t(r >> 20), uint8_t((r >> 15) & 0x1F), uint8_t((r >> 12) & 7)}; }

uint64_t reg_read64(const LinkContext* c, Reg r) {
  const Bdf f = reg_function(r);
  return cfg_read64(c, f, reg_offset(r));
}

void reg_write64(const LinkContext* c, Reg r, uint64_t v) {
  const Bdf f = reg_function(r);
  cfg_write64(c, f, reg_offset(r), v);
}

uint32_t reg_update32(const LinkContext* c, Reg r, uint32_t keep, uint32_t set) {
  return update32(c, reg_function(r), reg_offset(r), keep, set);
}

uint8_t reg_update8(const LinkContext* c, Reg r, uint8_t keep, uint8_t set) {
  return update8(c, reg_function(r), reg_offset(r), keep, set);
}

bool set_bit_state(const LinkContext* c, Reg r, uint32_t bit_mask, bool on, uint32_t companion) {
  const uint32_t v = reg_read32(c, r);
  if (((v & bit_mask) != 0) == on) return false;
  reg_write32(c, r, on ? v | bit_mask | companion : v & ~(bit_mask | companion));
  return true;
}

}  // namespace linkinit
