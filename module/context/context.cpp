#include "context/context.h"

#include "platform/report.h"

namespace linkinit {

void init_context(LinkContext* c, HostBlock* h) {
  const uint32_t context = address_of(c);
  for (AgentRecord& a : c->agents) {
    a.signature = kAgentSignature;
    a.context = context;
    for (LinkRecord& l : a.links) {
      l.signature = kLinkSignature;
      l.owner = address_of(&a);
    }
  }
  c->host = address_of(h);
  c->ecam_base = h->ecam_base;
  c->link_profile = h->link_profile;
  init_scratch_register(c);
}

namespace {

// Agent records are only ever named by their start, so a range test of the
// address decides.
inline bool is_socket(const AgentRecord* a) {
  const LinkContext* c = context_of(a);
  return address_of(a) - address_of(c->sockets) < sizeof c->sockets;
}

inline bool is_hub(const AgentRecord* a) {
  const LinkContext* c = context_of(a);
  return address_of(a) - address_of(c->hubs) < sizeof c->hubs;
}

}  // namespace

bool agent_is_socket(const AgentRecord* a) { return is_socket(a); }
bool agent_is_hub(const AgentRecord* a) { return is_hub(a); }
bool link_on_socket(const LinkRecord* l) { return is_socket(owner_of(l)); }

bool peer_is_socket(const LinkRecord* l) {
  const LinkRecord* p = peer_of(l);
  return p && is_socket(owner_of(p));
}

const LinkRecord* hub_peer(const LinkRecord* l) {
  const LinkRecord* p = peer_of(l);
  return p && is_hub(owner_of(p)) ? p : nullptr;
}

unsigned agent_number(const AgentRecord* a) {
  const LinkContext* c = context_of(a);
  return unsigned(a - c->agents);
}

// Out of line: the walk by link number below ends in it.
[[gnu::noinline]] LINKINIT_BYTE_ON_STACK const LinkRecord* active_link(const AgentRecord* a, unsigned j) {
  if (!a->present || j >= a->link_count || j >= kLinksPerAgent) return nullptr;
  const LinkRecord* l = &a->links[j];
  return l->active ? l : nullptr;
}

const LinkRecord* active_link(const LinkContext* c, unsigned n) {
  return active_link(&c->agents[n / kLinksPerAgent], n % kLinksPerAgent);
}

const LinkRecord* link_in_use(const LinkContext* c, unsigned n) {
  const AgentRecord* a = &c->agents[n / kLinksPerAgent];
  const unsigned j = n % kLinksPerAgent;
  return a->present && j < a->link_count ? &a->links[j] : nullptr;
}

// Out of line: phy_reg ends in it.
[[gnu::noinline]] LINKINIT_BYTE_ON_STACK Reg link_reg(const LinkRecord* l, LinkBlock b, uint32_t off) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(l);
  return reg(l->bus, bytes[b], bytes[b + kBlockFunctionDelta], off);
}

Reg phy_reg(const LinkRecord* l, uint32_t off) {
  return link_reg(l, kBlockA, link_on_socket(l) ? off : phy::hub_offset(off));
}

AgentOptions* agent_options_of(const AgentRecord* a) { return &host_of(context_of(a))->agent_options[agent_number(a)]; }

// For a hub, block 2 when the link is on bus 0, block 3 otherwise; the same as
// the hub's position because I/O hub 0 always sits on bus 0. Kept out of
// line so rate_options_for shares it rather than holding a second copy.
[[gnu::noinline]] LinkOptions* link_options_of(const LinkRecord* l) {
  const AgentRecord* owner = owner_of(l);
  HostBlock* h = host_of(context_of(owner));
  const unsigned block = agent_is_socket(owner) ? owner->index : (link_on_bus0(l) ? kHub0 : kHub1);
  return &h->agent_options[block].link_options[l->index & 1];
}

RateOptions* rate_options_for(const LinkRecord* l, uint8_t selected_rate) {
  if (selected_rate < 1 || selected_rate > kRateOptionCount) return nullptr;
  return &link_options_of(l)->rate_options[selected_rate - 1];
}

}  // namespace linkinit
