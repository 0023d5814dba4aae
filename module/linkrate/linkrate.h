// The pre-reset link phase: rate selection, link parameters for the next
// reset, hub link setup, socket ports and the tuning sweep.
#pragma once

#include <stdint.h>

#include "core/records.h"

namespace linkinit {

void run_pre_reset_phase(LinkContext* c);

// The link rate decision. Rate index 1, 2, 3 (0 none); kRateIndexNone where
// no rate applies.
void select_link_rate(LinkContext* c);

// Link parameters for the next reset, and the link option bit.
void program_link_parameters(LinkContext* c);
void program_agent_links(LinkContext* c, AgentRecord* a);
void apply_link_option(LinkContext* c);
// True when the link setup register was written.
bool write_link_option_bit(const LinkRecord* l, bool on);
inline bool set_link_option_bit(const LinkRecord* l) { return write_link_option_bit(l, true); }
inline bool clear_link_option_bit(const LinkRecord* l) { return write_link_option_bit(l, false); }

// Hub link setup, inactive hub links, socket ports.
void setup_hub_links(LinkContext* c);
void program_inactive_hub_links(LinkContext* c);
void program_socket_ports(LinkContext* c);

// The tuning sweep, run once all expected links are up.
void run_tuning_sweep(LinkContext* c);
void trigger_hub_link(const LinkRecord* hub_link);
// Tunes the near end's swept field while watching the far hub link; trigger
// is the hub link retrained after each step.
void sweep_link(const LinkRecord* near_end, const LinkRecord* far_end, const LinkRecord* trigger);
void sweep_hub_pair_links(LinkContext* c);
// Number of link ends (0, 1, 2) of the first hub-to-hub link whose link
// option bit changed.
uint8_t switch_hub_pair_option(LinkContext* c, bool set);

}  // namespace linkinit
