// The tuning sweep of the links that end at revision-0x13 hubs: the near
// end's parameter register Z field steps down from 0xF0 while the far hub
// link reports its status; the setting is then chosen from what was seen.
#include "context/context.h"
#include "linkrate/linkrate.h"
#include "platform/config.h"
#include "regs/hub_control.h"
#include "regs/link_a.h"
#include "regs/link_b.h"
#include "regs/parts.h"

namespace linkinit {

using namespace phy;

namespace {

constexpr uint32_t kHubLinkSetup = hub_offset(kLinkSetup);

constexpr unsigned kSweepSteps = 16;
constexpr uint8_t kFirstValue = 0xF0;
constexpr uint8_t kValueStep = 0x10;
constexpr uint8_t kFallbackValue = 0x41;

struct LI_PACKED SweepEntry {
  uint8_t value;
  uint8_t status;
  uint32_t count_a;
  uint32_t count_b;
};
static_assert(sizeof(SweepEntry) == 10, "SweepEntry");
static_assert(sizeof(SweepEntry[kSweepSteps]) == 160, "sweep table");

// The first step whose status is one of these decides, by whether the far
// end counted nothing.
struct Selection {
  uint8_t status;
  bool counts_zero;
  uint8_t offset;
};
constexpr Selection kSelection[] = {
    {0x50, true, 2},
    {0x30, false, 3},
    {0x50, false, 4},
    {0x30, true, 5},
};

uint8_t choose_value(const SweepEntry* table) {
  for (unsigned i = 0; i < kSweepSteps; ++i) {
    const SweepEntry& e = table[i];
    const bool zero = e.count_a == 0 && e.count_b == 0;
    for (const Selection& s : kSelection)
      if (e.status == s.status && zero == s.counts_zero) return uint8_t(e.value + s.offset);
  }
  return kFallbackValue;
}

[[gnu::noinline]] void set_swept_field(const LinkContext* c, Reg swept, uint8_t value) {
  update32(c, swept, ~kParamZPair0.mask, kParamZPair0.prep(value));
}

// The setup registers a retrain of a hub link strobes: its own and, with two
// sockets, those of the hub ends of the local socket's links. The records do
// not change during a sweep, so each sweep finds them once.
struct Retrain {
  Reg setup[1 + kLinksPerAgent];
  unsigned count;
};

[[gnu::noinline]] Retrain retrain_of(const LinkRecord* hub_link) {
  const LinkContext* c = context_of(hub_link);
  Retrain r{{link_reg(hub_link, kBlockA, kHubLinkSetup)}, 1};
  if (is_single_socket_mode(c)) return r;
  for (const AgentRecord& s : c->sockets) {
    if (!s.present || !s.is_local) continue;
    for (unsigned j = 0; j < kLinksPerAgent; ++j)
      if (const LinkRecord* l = active_link(&s, j))
        if (const LinkRecord* far = hub_peer(l)) r.setup[r.count++] = link_reg(far, kBlockA, kHubLinkSetup);
    break;
  }
  return r;
}

[[gnu::noinline]] void retrain(const LinkContext* c, const Retrain& r) {
  for (unsigned i = 0; i < r.count; ++i) or32(c, r.setup[i], kSetupRetrain);
}

[[gnu::noinline]] bool is_rev13_hub(const AgentRecord* a) {
  return a->present && agent_is_hub(a) && a->revision == kHubRev13;
}

[[gnu::noinline]] const LinkRecord* rev13_hub_peer(const LinkRecord* l) {
  const LinkRecord* far = hub_peer(l);
  return far && is_rev13_hub(owner_of(far)) ? far : nullptr;
}

// The first active hub link, in visiting order, whose far end is a hub.
const LinkRecord* first_hub_pair_link(const LinkContext* c) {
  for (unsigned n = kFirstHubLink; n < kLinkNumbers; ++n)
    if (const LinkRecord* l = active_link(c, n))
      if (hub_peer(l)) return l;
  return nullptr;
}

}  // namespace

void run_tuning_sweep(LinkContext* c) {
  unsigned rev13 = 0;
  for (const AgentRecord& hub : c->hubs)
    if (hub.revision == kHubRev13) ++rev13;
  const bool all_rev13 = two_hubs(c) ? rev13 == 2 : rev13 == 1;
  if (!all_rev13) return;
  open_hub_link_masks(c);
  sweep_socket_links(c);
  sweep_hub_pair_links(c);
  close_hub_link_masks(c);
}

void open_hub_link_masks(LinkContext* c) {
  for (const AgentRecord& hub : c->hubs) {
    if (!is_rev13_hub(&hub)) continue;
    for (unsigned j = 0; j < kLinksPerAgent; ++j)
      if (active_link(&hub, j)) and32(c, hub_link_ctl_reg(&hub, hub_ctl::kLinkMaskA, j), ~hub_ctl::kMaskASweep);
  }
}

void trigger_hub_link(const LinkRecord* hub_link) { retrain(context_of(hub_link), retrain_of(hub_link)); }

void sweep_link(const LinkRecord* near_end, const LinkRecord* far_end, const LinkRecord* trigger) {
  const LinkContext* c = context_of(near_end);
  const Reg far_phy = link_reg(far_end, kBlockA);
  const Reg swept = phy_reg(near_end, kParamZ);
  const Retrain each_step = retrain_of(trigger);
  SweepEntry table[kSweepSteps];
  clear_bytes(table, sizeof table);
  or32(c, phy_reg(near_end, kLinkSetup), kSetupSweep);

  for (unsigned i = 0; i < kSweepSteps; ++i) {
    SweepEntry& e = table[i];
    e.value = uint8_t(kFirstValue - kValueStep * i);
    set_swept_field(c, swept, e.value);
    retrain(c, each_step);
    const uint8_t status = uint8_t(kSweepStatusByte.get(read32(c, far_phy + kSweepStatus)));
    // The far end gave up: the field stays where it is.
    if (status == kSweepAbort) return;
    e.status = status;
    e.count_a = read32(c, far_phy + kSweepCountA);
    e.count_b = read32(c, far_phy + kSweepCountB);
  }
  set_swept_field(c, swept, choose_value(table));
  trigger_hub_link(far_end);
}

void sweep_socket_links(LinkContext* c) {
  for (unsigned n = kFirstSocketLink; n < kFirstHubLink; ++n)
    if (const LinkRecord* l = active_link(c, n))
      if (const LinkRecord* far = rev13_hub_peer(l)) sweep_link(l, far, far);
}

// Each end of a hub-to-hub link is swept from its own hub, with the pair
// marked and the link option bit off for the duration.
void sweep_hub_pair_links(LinkContext* c) {
  if (!two_hubs(c)) return;
  mark_hub_pairs(c, true);
  const uint8_t changed = switch_hub_pair_option(c, false);
  for (unsigned n = kFirstHubLink; n < kLinkNumbers; ++n)
    if (const LinkRecord* l = active_link(c, n))
      if (const LinkRecord* far = hub_peer(l))
        if (is_rev13_hub(owner_of(l))) sweep_link(l, far, l);
  if (changed) switch_hub_pair_option(c, true);
  mark_hub_pairs(c, false);
}

void mark_hub_pairs(LinkContext* c, bool set) {
  const uint32_t keep = set ? ~0u : ~kMarkSweptPair;
  const uint32_t bits = set ? kMarkSweptPair : 0;
  for (unsigned n = kFirstHubLink; n < kLinkNumbers; ++n)
    if (const LinkRecord* l = active_link(c, n))
      if (const LinkRecord* far = hub_peer(l)) {
        update32(c, link_reg(l, kBlockA, kLinkMarks), keep, bits);
        update32(c, link_reg(far, kBlockA, kLinkMarks), keep, bits);
      }
}

uint8_t switch_hub_pair_option(LinkContext* c, bool set) {
  const LinkRecord* l = first_hub_pair_link(c);
  if (!l) return 0;
  const LinkRecord* far = peer_of(l);
  uint8_t changed = 0;
  if (set ? set_link_option_bit(l) : clear_link_option_bit(l)) ++changed;
  if (set ? set_link_option_bit(far) : clear_link_option_bit(far)) ++changed;
  if (changed) trigger_hub_link(l);
  return changed;
}

void close_hub_link_masks(LinkContext* c) {
  for (const AgentRecord& hub : c->hubs) {
    if (!is_rev13_hub(&hub)) continue;
    for (unsigned j = 0; j < kLinksPerAgent; ++j) {
      if (!active_link(&hub, j)) continue;
      write32(c, hub_link_ctl_reg(&hub, hub_ctl::kLinkStatus, j), hub_ctl::kAfterSweep);
      or32(c, hub_link_ctl_reg(&hub, hub_ctl::kLinkMaskA, j), hub_ctl::kMaskASweep);
    }
  }
  for (unsigned n = kFirstSocketLink; n < kFirstHubLink; ++n)
    if (const LinkRecord* l = active_link(c, n))
      if (l->marked) or32(c, link_reg(l, kBlockB, link_layer::kSocketLinkControl), link_layer::kToHubBits);
}

}  // namespace linkinit
