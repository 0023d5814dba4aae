#include "discovery/discovery.h"

namespace linkinit {

void identify_local_socket(LinkContext*) {}
void publish_context(LinkContext*) {}
bool probe_hub(AgentRecord*) { return false; }
void probe_agents(LinkContext*) {}

}  // namespace linkinit
