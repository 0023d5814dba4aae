// Initialisation of the working context, the record queries every phase
// uses, and navigation between records through their physical addresses.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/records.h"
#include "platform/config.h"
#include "platform/hw.h"
#include "regs/hub_control.h"
#include "regs/hub_fabric.h"
#include "regs/hub_misc.h"
#include "regs/link_a.h"
#include "regs/parts.h"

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
[[gnu::pure]] unsigned agent_number(const AgentRecord* a);

// Identity of records is by address within the agent's own context. The
// navigation below reads records and writes nothing: marked pure, a call to
// it leaves what the caller read before (ecam_base above all) in a register.
[[gnu::pure]] bool agent_is_socket(const AgentRecord* a);
[[gnu::pure]] bool agent_is_hub(const AgentRecord* a);
[[gnu::pure]] bool link_on_socket(const LinkRecord* l);
inline bool link_on_bus0(const LinkRecord* l) { return l->bus == 0; }
inline uint8_t hub_count(const LinkContext* c) {
  return uint8_t((c->hubs[0].present ? 1 : 0) + (c->hubs[1].present ? 1 : 0));
}
// I/O hub 0 answers on every platform the module gets past probing on, so
// the second hub decides.
inline bool two_hubs(const LinkContext* c) { return c->hubs[1].present; }
inline bool is_single_socket_mode(const LinkContext* c) { return c->single_socket_mode == 1; }
// An absent second hub has bus 0, so bus 0 always answers true.
inline bool bus_is_hub(const LinkContext* c, uint8_t bus) { return bus == c->hubs[0].bus || bus == c->hubs[1].bus; }
// A socket's family: its device identifier without the low nibble.
inline bool of_family(const AgentRecord* a, uint16_t family) { return (a->device_id & kSocketFamilyMask) == family; }

// The far end's agent kind; a link without a peer leads nowhere.
[[gnu::pure]] bool peer_is_socket(const LinkRecord* l);
// The far end of l when it is a link of an I/O hub; null otherwise.
[[gnu::pure]] const LinkRecord* hub_peer(const LinkRecord* l);
inline bool peer_is_hub(const LinkRecord* l) { return hub_peer(l) != nullptr; }

// Link j of an agent when the agent is present, j is below its link_count
// and the link is active; null otherwise. Bounded by the record, whatever
// link_count holds.
[[gnu::pure]] LINKINIT_BYTE_ON_STACK const LinkRecord* active_link(const AgentRecord* a, unsigned j);
inline LinkRecord* active_link(AgentRecord* a, unsigned j) {
  return const_cast<LinkRecord*>(active_link(static_cast<const AgentRecord*>(a), j));
}

// Every link of the context by number, n = 2 x agent number + link index:
// the visiting order socket 0, socket 1, I/O hub 0, I/O hub 1. Hub link
// numbers count from the first hub link, 2 x hub index + link index.
constexpr unsigned kFirstSocketLink = kSocket0 * kLinksPerAgent;
constexpr unsigned kFirstHubLink = kHub0 * kLinksPerAgent;
constexpr unsigned kLinkNumbers = kAgentCount * kLinksPerAgent;
constexpr unsigned kHubLinkNumbers = kHubCount * kLinksPerAgent;
[[gnu::pure]] const LinkRecord* active_link(const LinkContext* c, unsigned n);
inline LinkRecord* active_link(LinkContext* c, unsigned n) {
  return const_cast<LinkRecord*>(active_link(static_cast<const LinkContext*>(c), n));
}
inline const LinkRecord* hub_link(const LinkContext* c, unsigned n) { return active_link(c, kFirstHubLink + n); }
inline LinkRecord* hub_link(LinkContext* c, unsigned n) { return active_link(c, kFirstHubLink + n); }
// Link n of a present agent below its link_count, active or not.
[[gnu::pure]] const LinkRecord* link_in_use(const LinkContext* c, unsigned n);

// A link's option blocks in the caller's block: its owner's AgentOptions,
// the LinkOptions of its index, the RateOptions of the selected rate.
[[gnu::pure]] AgentOptions* agent_options_of(const AgentRecord* a);
[[gnu::pure]] LinkOptions* link_options_of(const LinkRecord* l);
[[gnu::pure]] RateOptions* rate_options_for(const LinkRecord* l, uint8_t selected_rate);

// A link's register blocks on its bus, named by where their device number
// sits in the LinkRecord; the function number is five bytes further on.
enum LinkBlock : uint8_t {
  kBlockA = offsetof(LinkRecord, dev_a),  // physical layer
  kBlockB = offsetof(LinkRecord, dev_b),  // link layer
  kBlockC = offsetof(LinkRecord, dev_c),
  kBlockD = offsetof(LinkRecord, dev_d),  // holds the agent's node id
  kBlockE = offsetof(LinkRecord, dev_e),
};
constexpr unsigned kBlockFunctionDelta = offsetof(LinkRecord, func_a) - offsetof(LinkRecord, dev_a);
static_assert(offsetof(LinkRecord, func_e) - offsetof(LinkRecord, dev_e) == kBlockFunctionDelta,
              "block device and function fields");
[[gnu::pure]] LINKINIT_BYTE_ON_STACK Reg link_reg(const LinkRecord* l, LinkBlock b, uint32_t off = 0);
// A physical-layer register of block A by its socket-link offset; on a link
// an I/O hub owns it sits phy::kHubDisplacement higher.
[[gnu::pure]] Reg phy_reg(const LinkRecord* l, uint32_t off);

// Functions of an agent on its bus.
inline Reg agent_reg(const AgentRecord* a, uint8_t dev, uint8_t fn, uint32_t off = 0) {
  return reg(a->bus, dev, fn, off);
}
inline Reg hub_ctl_reg(const AgentRecord* hub, uint32_t off) {
  return agent_reg(hub, hub_ctl::kDev, hub_ctl::kFn, off);
}
// A per-link register of the hub's control function, by link 0's offset.
inline Reg hub_link_ctl_reg(const AgentRecord* hub, uint32_t link0_off, unsigned j) {
  return hub_ctl_reg(hub, link0_off + j * hub_ctl::kLinkStride);
}
inline Reg hub_misc_reg(const AgentRecord* hub, uint32_t off) {
  return agent_reg(hub, hub_misc::kDev, hub_misc::kFn, off);
}
inline Reg hub_fabric_reg(const AgentRecord* hub, uint32_t off) {
  return agent_reg(hub, hub_fabric::kDev, hub_fabric::kFn, off);
}

}  // namespace linkinit
