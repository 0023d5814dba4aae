// I/O hub link settings after the reset: the link parameter register, the
// 0xFE4 option bit, the hub 1 link toward hub 0, and the fixed settings by
// hub revision.
#include "context/context.h"
#include "core/codes.h"
#include "core/status.h"
#include "linkcfg/linkcfg.h"
#include "platform/reg_script.h"
#include "platform/report.h"
#include "regs/hub_misc.h"
#include "regs/link_a.h"
#include "regs/link_b.h"
#include "regs/parts.h"

namespace linkinit {

namespace {

using namespace phy;

// The hub link parameter register of block B: the fields at bits 28, 24, 20
// and 8 hold 1; the 7-bit field at bit 0 follows from the fields at bits 16
// and 12.
constexpr uint32_t link_params(uint32_t f16, uint32_t f12) {
  return 0x11100100 | f16 << 16 | f12 << 12 | (112 - f16 - 11 * f12);
}
constexpr uint32_t kDefaultParams = link_params(1, 1);
constexpr uint32_t kSingleHubParams = link_params(3, 4);
static_assert(kDefaultParams == 0x11111164, "default link parameters");
static_assert(kSingleHubParams == 0x11134141, "single-hub link parameters");

// Revision 0x10 settings: block A of each link, the hub's miscellaneous
// function, then the link group registers of block B in the order written,
// 0x84 last again.
enum Rev10Gate : uint8_t { kLink0 = 1, kLink1 };
constexpr RegRow kRev10Link[] = {
    put32(kHubBE4, 0x0000000C),
    put32(kHubBE0, 0x00000018).when(kLink0),
    put32(kHubBE0, 0x001C0000).when(kLink1),
    put32(kHubF00, 0x00000000),
};
constexpr RegRow kRev10Misc[] = {
    put32(hub_misc::kMisc1D4, 0x00000003), put32(hub_misc::kMisc110, 0x00008000), put32(hub_misc::kMisc118, 0x00008000),
    put32(hub_misc::kMisc194, 0x00800000), put32(hub_misc::kMisc19C, 0x00800000), put32(hub_misc::kMisc134, 0x0000002F),
    put32(hub_misc::kMisc130, 0x0000002F), put32(hub_misc::kMisc128, 0x00003233), put32(hub_misc::kMisc140, 0x0000007F),
    put32(hub_misc::kMisc144, 0x00000077),
};
constexpr RegRow kRev10Group[] = {
    put8(link_layer::kGroupProfile, 0x0C), put16(link_layer::kGroup82, 0x0080), put8(link_layer::kGroup81, 0x0F),
    put16(link_layer::kGroup8E, 0x802F),   put8(link_layer::kGroup85, 0x20),    put8(link_layer::kGroupProfile, 0x04),
};

// Block A constants of every hub link.
constexpr RegRow kHubLinkConstants[] = {
    put32(kHubB34, kHubB34Value),
    put32(kHubB40, kHubB40Value),
    put32(kHubB30, kHubB30Value),
};

// The single-hub values hold only on a platform without I/O hub 1.
[[gnu::noinline]] bool single_hub_case(const LinkContext* c) { return single_hub_topology(c) && hub_count(c) == 1; }

Reg link_params_reg(const LinkRecord* l) { return link_reg(l, kBlockB, link_layer::kHubLinkParams); }

// Out of line, the hub record stays in a register rather than in a stack
// slot the loop over the hubs reloads at every use.
[[gnu::noinline]] void apply_rev16_hub_settings(const LinkContext* c, const AgentRecord* hub) {
  for (unsigned i = 0; i < kLinksPerAgent; ++i)
    if (const LinkRecord* l = active_link(hub, i)) run_rows(c, link_reg(l, kBlockA), kRev10Link, bit(kLink0 + i));
  for (const hub_other::Function& f : hub_other::kRev10ClearFunctions)
    write32(c, agent_reg(hub, f.dev, f.fn, hub_other::kRev10Clear), 0);
  run_rows(c, hub_misc_reg(hub, 0), kRev10Misc);
  for (unsigned i = 0; i < kLinksPerAgent; ++i)
    if (const LinkRecord* l = active_link(hub, i)) {
      update32(c, link_reg(l, kBlockA, kLinkNumber), ~kLinkNumberField.mask,
               kLinkNumberBits | kLinkNumberField.prep(i));
      run_rows(c, link_reg(l, kBlockB), kRev10Group);
    }
}

}  // namespace

// Every link is read; none is skipped after a first mismatch. Bits 7, 11,
// 15, 19, 23, 27 and 31 are not compared.
bool hub_link_params_match(LinkContext* c) {
  const uint32_t expected = single_hub_case(c) ? kSingleHubParams : kDefaultParams;
  bool match = true;
  for (unsigned n = 0; n < kHubLinkNumbers; ++n)
    if (const LinkRecord* l = hub_link(c, n))
      match &= (read32(c, link_params_reg(l)) & link_layer::kLinkParamFields) == expected;
  return match;
}

void program_hub_link_params(LinkContext* c) {
  using namespace status::after_reset;
  if (!single_hub_case(c)) {
    set_status_byte0(c, kWritingDefaultParams);
    for (unsigned n = 0; n < kHubLinkNumbers; ++n)
      if (const LinkRecord* l = hub_link(c, n)) write32(c, link_params_reg(l), kDefaultParams);
    set_status_byte0(c, kWritingLinkParams);
    set_status_byte1(c, kDefaultParamsWritten);
    return;
  }
  for (unsigned i = 0; i < kLinksPerAgent; ++i) {
    const LinkRecord* l = hub_link(c, i);
    if (!l) continue;
    set_status_byte0(c, kWritingLinkParams);
    write32(c, link_params_reg(l), kSingleHubParams);
    set_status_byte1(c, kSingleHubParamsWritten);
  }
}

bool update_hub_fe4(LinkContext* c) {
  const bool clear = host_of(c)->hub_fe4_select != 0;
  bool changed = false;
  for (unsigned n = 0; n < kHubLinkNumbers; ++n) {
    const LinkRecord* l = hub_link(c, n);
    if (!l || owner_of(l)->revision < kHubRev13) continue;
    const Reg a = link_reg(l, kBlockA);
    changed |= set_bit_state(c, a + kLinkOptions, kSelectedOption, !clear);
    // Goes with the cleared bit and is no change of its own.
    if (clear) or32(c, a + kOptionCompanion, kCompanionBit18);
  }
  return changed;
}

// The link is chosen by where its peer sits, not by whether it is active:
// link 0 when its peer is on bus 0, else link 1.
void set_hub1_peer_link_bit(LinkContext* c) {
  AgentRecord& hub1 = c->hubs[1];
  if (!hub1.present) return;
  for (const LinkRecord& l : hub1.links) {
    const LinkRecord* p = peer_of(&l);
    if (p && p->bus == 0) {
      or32(c, link_reg(&l, kBlockA, kLinkMarks), kMarkHub1ToHub0);
      return;
    }
  }
  fatal_halt(c, fatal::kHubPeerMajor, fatal::kHub1PeerMissing);
}

// Runs after the negotiation, so on such a hub these values replace what the
// link group step wrote.
void apply_rev16_settings(LinkContext* c) {
  for (AgentRecord& hub : c->hubs)
    if (hub.present && hub.revision == kHubRev10 && agent_options_of(&hub)->rev16_settings)
      apply_rev16_hub_settings(c, &hub);
}

// The constants go to every link first; the negotiation's done bit then to
// the links of revision 0x13 hubs and later.
void apply_hub_link_constants(LinkContext* c) {
  for (unsigned n = 0; n < kHubLinkNumbers; ++n)
    if (const LinkRecord* l = hub_link(c, n)) run_rows(c, link_reg(l, kBlockA), kHubLinkConstants);
  for (unsigned n = 0; n < kHubLinkNumbers; ++n)
    if (const LinkRecord* l = hub_link(c, n))
      if (owner_of(l)->revision >= kHubRev13) or32(c, link_reg(l, kBlockA, kNegotiation), kNegotiationDone);
}

}  // namespace linkinit
