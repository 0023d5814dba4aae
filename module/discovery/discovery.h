// Discovery: which socket runs the module, which agents and links exist,
// where each link's register blocks sit, node ids and which link end faces
// which, and the platform reset taken while a socket's link field is unset.
#pragma once

#include <stdint.h>

#include "core/records.h"

namespace linkinit {

// Sockets, buses and agents.
void identify_local_socket(LinkContext* c);
void publish_context(LinkContext* c);
void probe_agents(LinkContext* c);

// Fixed register-block locations of every link of a present agent.
void set_link_defaults(LinkContext* c);

// Links: which are alive and what each reports, the hubs' and sockets' node
// ids, and the peers that join the two ends of every link.
void discover_links(LinkContext* c);
void assign_socket_node_id(LinkContext* c, AgentRecord* socket);
void pair_links_two_hubs(LinkContext* c);
void pair_links_one_hub(LinkContext* c);
// Marks the link of a present hub that its status register names as the one
// to the other hub, and returns it.
LinkRecord* mark_link_to_other_hub(const LinkContext* c, AgentRecord* hub);

// After probing, I/O hub 0 is always present: two hubs means the second one
// answered.
inline bool second_hub_present(const LinkContext* c) { return c->hubs[1].present; }

// Returns only when all expected links are up or every present socket's
// link field is already set; otherwise resets the platform and halts.
void reset_if_untrained(LinkContext* c);

}  // namespace linkinit
