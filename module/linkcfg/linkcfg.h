// The post-reset link phase: feature negotiation, hub link settings,
// topology tuning, hub link masks and the per-hub steps.
#pragma once

#include <stdint.h>

#include "context/context.h"
#include "core/records.h"

namespace linkinit {

// topology_mode 1 and 2 ask for the single-hub settings.
inline bool single_hub_topology(const LinkContext* c) {
  const uint8_t mode = host_of(c)->topology_mode;
  return mode == 1 || mode == 2;
}

// Driver, run under progress code 0xAA.
void configure_after_reset(LinkContext* c);

// Link feature negotiation between the two ends of every active link, then
// the hub link group registers; true when a register was written.
bool negotiate_link_features(LinkContext* c);

// I/O hub link settings around the negotiation.
bool hub_link_params_match(LinkContext* c);
void program_hub_link_params(LinkContext* c);
bool update_hub_fe4(LinkContext* c);
void set_hub1_peer_link_bit(LinkContext* c);
void apply_rev16_settings(LinkContext* c);
void apply_hub_link_constants(LinkContext* c);

// Socket and hub tuning by topology, after the post-reset exits.
void tune_for_topology(LinkContext* c);
void apply_single_hub_tuning(AgentRecord* hub0, LinkContext* c);

// Hub link masks before the pre-reset phase, and the per-hub steps.
void configure_hub_link_masks(LinkContext* c, AgentRecord* hub);
void clear_hub_30e_bit4(AgentRecord* hub);
void program_hub_node_mask(LinkContext* c, AgentRecord* hub);
void clear_rev19_hub_bits(LinkContext* c);
void update_hub_e0(LinkContext* c);

}  // namespace linkinit
