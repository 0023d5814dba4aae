// Discovery: which socket runs the module, which agents and links exist,
// node ids and which link end faces which.
#pragma once

#include <stdint.h>

#include "core/records.h"

namespace linkinit {

void identify_local_socket(LinkContext* c);
void publish_context(LinkContext* c);
bool probe_hub(AgentRecord* hub);
void probe_agents(LinkContext* c);
void set_link_defaults(LinkContext* c);
void discover_links(LinkContext* c);
void reset_if_untrained(LinkContext* c);

}  // namespace linkinit
