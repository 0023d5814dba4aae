/*
 * Reads, writes and updates block A of a link and the control function of a hub, finding the
 * context and device from the record itself, and turns link slots into link records or null.
 */
#include "linkrate/link_registers.h"

namespace linkinit::linkrate {

// The block A accessors below use their offset as given, so a register placed differently on
// sockets and hubs must be resolved here first.
uint32_t offset_on(const LinkRecord* l, LinkRegister r) { return link_on_socket(l) ? r.socket : r.hub; }

uint32_t read_a(const LinkRecord* l, uint32_t off) { return cfg_read32(context_of(l), block_a(l), off); }

void write_a(const LinkRecord* l, uint32_t off, uint32_t value) { cfg_write32(context_of(l), block_a(l), off, value); }

uint32_t update_a(const LinkRecord* l, uint32_t off, uint32_t keep, uint32_t set) {
  return update32(context_of(l), block_a(l), off, keep, set);
}

void run_script_a(const LinkRecord* l, const RegOp* ops, unsigned count) {
  run_reg_script(context_of(l), block_a(l), ops, count);
}

uint32_t read_hub(const AgentRecord* hub, uint32_t off) {
  return cfg_read32(context_of(hub), agent_function(hub, kHubCtlDev, kHubCtlFn), off);
}

void write_hub(const AgentRecord* hub, uint32_t off, uint32_t value) {
  cfg_write32(context_of(hub), agent_function(hub, kHubCtlDev, kHubCtlFn), off, value);
}

uint32_t update_hub(const AgentRecord* hub, uint32_t off, uint32_t keep, uint32_t set) {
  return update32(context_of(hub), agent_function(hub, kHubCtlDev, kHubCtlFn), off, keep, set);
}

const LinkRecord* active_link(const AgentRecord* a, unsigned j) {
  // The kLinksPerAgent test keeps the index inside links even if link_count is larger.
  if (!a->present || j >= a->link_count || j >= kLinksPerAgent) return nullptr;
  const LinkRecord* l = &a->links[j];
  return l->active ? l : nullptr;
}

// Slots number the links agent by agent; the slot is not range-checked, so callers must keep it
// within agents.
const LinkRecord* active_link(const LinkContext* c, unsigned slot) {
  return active_link(&c->agents[slot / kLinksPerAgent], slot % kLinksPerAgent);
}

// Unlike active_link, this also returns links that are present but inactive, so callers must test
// active themselves.
const LinkRecord* link_in_use(const LinkContext* c, unsigned slot) {
  const AgentRecord* a = &c->agents[slot / kLinksPerAgent];
  const unsigned j = slot % kLinksPerAgent;
  return a->present && j < a->link_count ? &a->links[j] : nullptr;
}

const LinkRecord* hub_peer(const LinkRecord* l) { return peer_is_hub(l) ? peer_of(l) : nullptr; }

}  // namespace linkinit::linkrate
