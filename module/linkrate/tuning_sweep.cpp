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

// The first step whose status is one of these decides, by whether the far
// end counted nothing: the setting goes that far above the step's value.
constexpr uint8_t kStatusLow = 0x30;
constexpr uint8_t kStatusHigh = 0x50;
struct Selection {
  uint8_t status;
  bool counts_zero;
  uint8_t offset;
};
constexpr Selection kSelection[] = {
    {kStatusHigh, true, 2},
    {kStatusLow, false, 3},
    {kStatusHigh, false, 4},
    {kStatusLow, true, 5},
};

// 0 for a step that does not decide; a deciding step's setting is at least
// 2 above its value, so never 0.
uint8_t decided_value(uint8_t value, uint8_t status, bool counts_zero) {
  for (const Selection& s : kSelection)
    if (status == s.status && counts_zero == s.counts_zero) return uint8_t(value + s.offset);
  return 0;
}

// The setup registers a retrain of a hub link strobes: its own and, with two
// sockets, those of the hub ends of the local socket's links. The records do
// not change during a sweep, so each sweep finds them once.
struct Retrain {
  Reg setup[1 + kLinksPerAgent];
  unsigned count;
};

// The first present local socket, if any.
const AgentRecord* local_socket(const LinkContext* c) {
  for (const AgentRecord& s : c->sockets)
    if (s.present && s.is_local) return &s;
  return nullptr;
}

void find_retrain(const LinkRecord* hub_link, Retrain* r) {
  const LinkContext* c = context_of(hub_link);
  unsigned n = 0;
  r->setup[n++] = link_reg(hub_link, kBlockA, kHubLinkSetup);
  if (const AgentRecord* s = is_single_socket_mode(c) ? nullptr : local_socket(c))
    for (unsigned j = 0; j < kLinksPerAgent; ++j)
      if (const LinkRecord* l = active_link(s, j))
        if (const LinkRecord* far = hub_peer(l)) r->setup[n++] = link_reg(far, kBlockA, kHubLinkSetup);
  r->count = n;
}

void retrain(const LinkContext* c, const Retrain& r) {
  for (unsigned i = 0; i < r.count; ++i) or32(c, r.setup[i], kSetupRetrain);
}

void set_swept_field(const LinkContext* c, Reg swept, uint8_t value) {
  update32(c, swept, ~kParamZPair0.mask, kParamZPair0.prep(value));
}

// A hub record is a revision-0x13 hub when it is present at that revision.
bool is_rev13(const AgentRecord* hub) { return hub->present && hub->revision == kHubRev13; }

// The first active hub link, in visiting order, whose far end is a hub.
const LinkRecord* first_hub_pair_link(const LinkContext* c) {
  for (unsigned n = kFirstHubLink; n < kLinkNumbers; ++n)
    if (const LinkRecord* l = active_link(c, n))
      if (hub_peer(l)) return l;
  return nullptr;
}

// Link mask A of every active link of the revision-0x13 hubs: the sweep bit
// is cleared before the sweeps; after them the link is given its status
// value and the bit is set again.
void switch_hub_link_masks(LinkContext* c, bool open) {
  for (unsigned n = kFirstHubLink; n < kLinkNumbers; ++n) {
    const LinkRecord* l = active_link(c, n);
    if (!l) continue;
    const AgentRecord* hub = owner_of(l);
    if (!is_rev13(hub)) continue;
    const unsigned j = n % kLinksPerAgent;
    const Reg mask = hub_link_ctl_reg(hub, hub_ctl::kLinkMaskA, j);
    if (open) {
      and32(c, mask, ~hub_ctl::kMaskASweep);
    } else {
      write32(c, hub_link_ctl_reg(hub, hub_ctl::kLinkStatus, j), hub_ctl::kAfterSweep);
      or32(c, mask, hub_ctl::kMaskASweep);
    }
  }
}

void open_hub_link_masks(LinkContext* c) { switch_hub_link_masks(c, true); }

void close_hub_link_masks(LinkContext* c) {
  switch_hub_link_masks(c, false);
  for (unsigned n = kFirstSocketLink; n < kFirstHubLink; ++n)
    if (const LinkRecord* l = active_link(c, n))
      if (l->marked) or32(c, link_reg(l, kBlockB, link_layer::kSocketLinkControl), link_layer::kToHubBits);
}

// The swept-pair bit of an end's mark register takes the value of mark,
// kMarkSweptPair or 0. One copy for both ends: inline, the pair loop holds
// two.
[[gnu::noinline]] void mark_swept_end(const LinkContext* c, const LinkRecord* end, uint32_t mark) {
  update32(c, link_reg(end, kBlockA, kLinkMarks), ~kMarkSweptPair, mark);
}

void mark_hub_pairs(LinkContext* c, uint32_t mark) {
  for (unsigned n = kFirstHubLink; n < kLinkNumbers; ++n)
    if (const LinkRecord* l = active_link(c, n))
      if (const LinkRecord* far = hub_peer(l)) {
        mark_swept_end(c, l, mark);
        mark_swept_end(c, far, mark);
      }
}

// Each active link numbered first up to end whose far end is a hub is swept
// when its hub end is at a revision-0x13 hub; that end is also the link
// retrained. It is the far end of a socket link and the near end of a hub
// link.
LINKINIT_CALLEE_POPS void sweep_links(LinkContext* c, unsigned first, unsigned end) {
  for (unsigned n = first; n < end; ++n)
    if (const LinkRecord* l = active_link(c, n))
      if (const LinkRecord* far = hub_peer(l)) {
        const LinkRecord* hub_end = n < kFirstHubLink ? far : l;
        if (is_rev13(owner_of(hub_end))) sweep_link(l, far, hub_end);
      }
}

}  // namespace

void trigger_hub_link(const LinkRecord* hub_link) {
  Retrain r;
  find_retrain(hub_link, &r);
  retrain(context_of(hub_link), r);
}

void sweep_link(const LinkRecord* near_end, const LinkRecord* far_end, const LinkRecord* trigger) {
  const LinkContext* c = context_of(near_end);
  const Reg near_phy = phy_reg(near_end, 0);
  const Reg far_phy = link_reg(far_end, kBlockA);
  const Reg swept = near_phy + kParamZ;
  Retrain retrained;
  find_retrain(trigger, &retrained);
  or32(c, near_phy + kLinkSetup, kSetupSweep);

  // Sixteen steps down from 0xF0, each set and retrained, then the far end
  // read. Its counts are read at every step, also once a step has decided.
  uint8_t chosen = 0;
  for (unsigned i = 0; i < kSweepSteps; ++i) {
    const uint8_t value = uint8_t(kFirstValue - i * kValueStep);
    set_swept_field(c, swept, value);
    retrain(c, retrained);
    const uint8_t status = uint8_t(kSweepStatusByte.get(read32(c, far_phy + kSweepStatus)));
    // The far end gave up: the field stays where it is.
    if (status == kSweepAbort) return;
    const uint32_t count_a = read32(c, far_phy + kSweepCountA);
    const uint32_t count_b = read32(c, far_phy + kSweepCountB);
    if (!chosen) chosen = decided_value(value, status, count_a == 0 && count_b == 0);
  }

  // The chosen setting takes effect at a retrain of the far end: its own
  // setup register in place of the trigger's, with the same hub ends of the
  // local socket.
  set_swept_field(c, swept, chosen ? chosen : kFallbackValue);
  retrained.setup[0] = far_phy + kHubLinkSetup;
  retrain(c, retrained);
}

// Each end of a hub-to-hub link is swept from its own hub, with the pair
// marked and the link option bit off for the duration.
void sweep_hub_pair_links(LinkContext* c) {
  if (!two_hubs(c)) return;
  mark_hub_pairs(c, kMarkSweptPair);
  const uint8_t changed = switch_hub_pair_option(c, false);
  sweep_links(c, kFirstHubLink, kLinkNumbers);
  if (changed) switch_hub_pair_option(c, true);
  mark_hub_pairs(c, 0);
}

uint8_t switch_hub_pair_option(LinkContext* c, bool set) {
  const LinkRecord* l = first_hub_pair_link(c);
  if (!l) return 0;
  uint8_t changed = 0;
  const LinkRecord* ends[] = {l, peer_of(l)};
  for (const LinkRecord* end : ends)
    if (write_link_option_bit(end, set)) ++changed;
  if (changed) trigger_hub_link(l);
  return changed;
}

void run_tuning_sweep(LinkContext* c) {
  unsigned rev13 = 0;
  for (const AgentRecord& hub : c->hubs)
    if (hub.revision == kHubRev13) ++rev13;
  if (rev13 != (two_hubs(c) ? 2u : 1u)) return;
  open_hub_link_masks(c);
  sweep_links(c, kFirstSocketLink, kFirstHubLink);
  sweep_hub_pair_links(c);
  close_hub_link_masks(c);
}

}  // namespace linkinit
