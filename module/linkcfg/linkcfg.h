// The post-reset link phase: feature negotiation, hub link settings,
// topology tuning, hub link masks and the per-hub steps.
#pragma once

#include "core/records.h"

namespace linkinit {

void configure_after_reset(LinkContext* c);
void tune_for_topology(LinkContext* c);

void configure_hub_link_masks(LinkContext* c, AgentRecord* hub);
void clear_hub_30e_bit4(AgentRecord* hub);
void program_hub_node_mask(LinkContext* c, AgentRecord* hub);
void clear_rev19_hub_bits(LinkContext* c);
void update_hub_e0(LinkContext* c);

}  // namespace linkinit
