// Registers that several steps of the pre-reset link phase touch, and the
// accesses and walks they share. A link's registers sit in its block A at an
// offset that depends on whether a socket or an I/O hub owns the link.
#pragma once

#include <stdint.h>

#include "core/context.h"
#include "platform/bits.h"
#include "platform/config.h"

// Small helpers called from several places stay out of line: in a 32-bit
// image each inlined copy of a register access costs more than the call.
#define LI_OUT_OF_LINE __attribute__((noinline))

namespace linkinit::linkrate {

// Hub revisions that change what the phase programs.
constexpr uint8_t kHubRev10 = 0x10;
constexpr uint8_t kHubRev13 = 0x13;

struct LinkRegister {
  uint16_t socket;
  uint16_t hub;
};

constexpr LinkRegister kLinkSetup{0x6C, 0x82C};
constexpr uint32_t kSetupHubTrigger = bit(0);  // I/O hub links: retrain with the current settings
constexpr uint32_t kSetupSweep = bit(3);
constexpr uint32_t kSetupBit7 = bit(7);
constexpr uint32_t kSetupBit13 = bit(13);
constexpr uint32_t kSetupLinkOption = bit(22);
constexpr uint32_t kSetupFastRate = bit(23);  // rate index 2 or 3

constexpr LinkRegister kParamX{0xA4, 0x864};
constexpr LinkRegister kParamY{0x94, 0x854};
constexpr LinkRegister kParamZ{0x9C, 0x85C};
constexpr Field kParamXPair0 = field(21, 14);
constexpr Field kParamXPair1 = field(13, 10);
constexpr Field kParamZPair0 = field(23, 16);  // the field the tuning sweep moves

uint32_t offset_on(const LinkRecord* l, LinkRegister r);

// Block A of a link.
uint32_t read_a(const LinkRecord* l, uint32_t off);
void write_a(const LinkRecord* l, uint32_t off, uint32_t value);
uint32_t update_a(const LinkRecord* l, uint32_t off, uint32_t keep, uint32_t set);
inline uint32_t or_a(const LinkRecord* l, uint32_t off, uint32_t bits) { return update_a(l, off, ~0u, bits); }
void run_script_a(const LinkRecord* l, const RegOp* ops, unsigned count);

// Device 20, function 2 of an I/O hub: per-link registers 0x80 apart.
constexpr uint8_t kHubCtlDev = 20;
constexpr uint8_t kHubCtlFn = 2;
constexpr uint32_t kHubLinkEnable = 0x200;  // link 0; bit 0 enables the link
constexpr uint32_t kHubLinkMaskA = 0x204;   // link 0
constexpr uint32_t kHubLinkStride = 0x80;
inline uint32_t hub_link_reg(uint32_t link0_off, unsigned j) { return link0_off + j * kHubLinkStride; }
uint32_t read_hub(const AgentRecord* hub, uint32_t off);
void write_hub(const AgentRecord* hub, uint32_t off, uint32_t value);
uint32_t update_hub(const AgentRecord* hub, uint32_t off, uint32_t keep, uint32_t set);

// Link j of an agent when the agent is present, j is below its link_count
// and the link is active; null otherwise. Bounded by the record, whatever
// link_count holds.
const LinkRecord* active_link(const AgentRecord* a, unsigned j);

// The same over all links by slot, 2 × agent number + link index: the
// visiting order socket 0, socket 1, I/O hub 0, I/O hub 1.
constexpr unsigned kSocketSlots = kSocket0 * kLinksPerAgent;
constexpr unsigned kHubSlots = kHub0 * kLinksPerAgent;
constexpr unsigned kSlotEnd = kAgentCount * kLinksPerAgent;
const LinkRecord* active_link(const LinkContext* c, unsigned slot);
// A link of a present agent below its link_count, active or not.
const LinkRecord* link_in_use(const LinkContext* c, unsigned slot);

// The far end of l when it is a link of an I/O hub; null otherwise.
const LinkRecord* hub_peer(const LinkRecord* l);

}  // namespace linkinit::linkrate
