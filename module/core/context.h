// Initialisation of the working context, the record queries every phase
// uses, and navigation between records through their physical addresses.
#pragma once

#include <stdint.h>

#include "core/records.h"
#include "platform/config.h"
#include "platform/hw.h"

namespace linkinit {

void init_context(LinkContext* c, HostBlock* h);

template <class T>
inline T* record_at(uint32_t phys) {
  return static_cast<T*>(hw::phys_to_ptr(phys));
}
inline uint32_t address_of(const void* record) { return hw::ptr_to_phys(record); }

inline HostBlock* host_of(const LinkContext* c) { return record_at<HostBlock>(c->host); }
inline LinkContext* context_of(const AgentRecord* a) { return record_at<LinkContext>(a->context); }
inline AgentRecord* owner_of(const LinkRecord* l) { return record_at<AgentRecord>(l->owner); }
inline LinkContext* context_of(const LinkRecord* l) { return context_of(owner_of(l)); }
// Null when no far end is known: a link can be active and unpaired.
inline LinkRecord* peer_of(const LinkRecord* l) { return record_at<LinkRecord>(l->peer); }

inline AgentRecord* socket(LinkContext* c, unsigned i) { return &c->sockets[i]; }
inline AgentRecord* hub(LinkContext* c, unsigned i) { return &c->hubs[i]; }
inline const AgentRecord* socket(const LinkContext* c, unsigned i) { return &c->sockets[i]; }
inline const AgentRecord* hub(const LinkContext* c, unsigned i) { return &c->hubs[i]; }

// Position of an agent record in the context: 0, 1 sockets; 2, 3 hubs.
unsigned agent_number(const AgentRecord* a);

bool link_on_socket(const LinkRecord* l);
bool link_on_bus0(const LinkRecord* l);
bool agent_is_socket(const AgentRecord* a);
bool agent_is_hub(const AgentRecord* a);
uint8_t hub_count(const LinkContext* c);
bool two_hubs(const LinkContext* c);
bool is_single_socket_mode(const LinkContext* c);
bool bus_is_hub(const LinkContext* c, uint8_t bus);
bool family_at_least(const AgentRecord* a, uint16_t family, uint8_t revision);
bool family_is(const AgentRecord* a, uint16_t family, uint8_t revision);

// The far end's agent kind; a link without a peer leads nowhere.
bool peer_is_hub(const LinkRecord* l);
bool peer_is_socket(const LinkRecord* l);

// A link's option blocks in the caller's block: its owner's AgentOptions,
// the LinkOptions of its index, the RateOptions of the selected rate.
AgentOptions* agent_options_of(const AgentRecord* a);
LinkOptions* link_options_of(const LinkRecord* l);
RateOptions* rate_options_for(const LinkRecord* l, uint8_t selected_rate);

// Register blocks of a link on its bus.
inline Bdf block_a(const LinkRecord* l) { return Bdf{l->bus, l->dev_a, l->func_a}; }
inline Bdf block_b(const LinkRecord* l) { return Bdf{l->bus, l->dev_b, l->func_b}; }
inline Bdf block_c(const LinkRecord* l) { return Bdf{l->bus, l->dev_c, l->func_c}; }
inline Bdf block_d(const LinkRecord* l) { return Bdf{l->bus, l->dev_d, l->func_d}; }
inline Bdf block_e(const LinkRecord* l) { return Bdf{l->bus, l->dev_e, l->func_e}; }
inline Bdf agent_function(const AgentRecord* a, uint8_t dev, uint8_t fn) { return Bdf{a->bus, dev, fn}; }

}  // namespace linkinit
