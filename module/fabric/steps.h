// The parts of the fabric phase its files share: the allocations the hub
// fabric sequence programs first, and the settings that join two hubs.
#pragma once

#include <stdint.h>

#include "core/records.h"

namespace linkinit {

// Allocation values, multiples of 8 from 0 to 56, in the order the sockets
// hold them.
struct LI_PACKED AllocTriple {
  uint8_t alloc_a;
  uint8_t alloc_b;
  uint8_t alloc_c;
};

struct LI_PACKED SocketAllocTable {
  AllocTriple socket[2];
};

// Entry 2h + i for link i of hub h.
struct LI_PACKED HubLinkAllocTable {
  uint8_t entry[4];
};

static_assert(sizeof(AllocTriple) == 3, "AllocTriple");
static_assert(sizeof(SocketAllocTable) == 6, "SocketAllocTable");
static_assert(sizeof(HubLinkAllocTable) == 4, "HubLinkAllocTable");

void choose_allocations(LinkContext* c, SocketAllocTable* sockets, HubLinkAllocTable* links);
void program_socket_allocations(LinkContext* c, const SocketAllocTable* sockets);
void program_hub_link_allocations(LinkContext* c, const HubLinkAllocTable* links);
void program_pair_byte(LinkContext* c, const HubLinkAllocTable* links);
void set_hub_pair_bit(LinkContext* c);
void program_min_link_value(LinkContext* c);

// Settings for a platform with both hubs; does nothing otherwise.
void program_dual_hub_settings(LinkContext* c);

// Sockets of this family pair their node targets and take larger allocations.
// Presence is not consulted: an absent socket's identifier counts.
[[gnu::pure]] bool paired_family(const LinkContext* c);

}  // namespace linkinit
