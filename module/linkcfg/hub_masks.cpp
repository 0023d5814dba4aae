#include "linkcfg/linkcfg.h"

namespace linkinit {

void configure_hub_link_masks(LinkContext*, AgentRecord*) {}
void clear_hub_30e_bit4(AgentRecord*) {}
void program_hub_node_mask(LinkContext*, AgentRecord*) {}
void clear_rev19_hub_bits(LinkContext*) {}
void update_hub_e0(LinkContext*) {}

}  // namespace linkinit
