/*
 * Looks up active link records, null when there is none, and forms register locations from link
 * and hub records.
 */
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
  // Bit 1 of n picks the hub, bit 0 its link; higher bits drop out, so 5 wraps to 1.
  AgentRecord* hub = &c->hubs[(n >> 1) & 1];
  if (hub->revision < lo || hub->revision > hi) return nullptr;
  return active_link(hub, n & 1);
}

Reg link_reg(const LinkRecord* l, LinkBlock b, uint32_t off) {
  // Byte b of the record is the block's device, byte b + 5 its function, so the record's leading
  // layout must stay fixed.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(l);
  return reg(l->bus, bytes[b], bytes[b + 5], off);
}

Reg hub_reg(const AgentRecord* a, uint8_t dev, uint8_t fn, uint32_t off) { return reg(a->bus, dev, fn, off); }

}  // namespace linkinit
