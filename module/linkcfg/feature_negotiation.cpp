// Link feature negotiation: two optional link features turned on or off on
// both ends of every active link from the per-link options and what both
// ends report they support; and the I/O hub link group registers.
#include "context/context.h"
#include "core/status.h"
#include "linkcfg/linkcfg.h"
#include "platform/report.h"
#include "regs/link_a.h"
#include "regs/link_b.h"
#include "regs/parts.h"

namespace linkinit {

namespace {

using namespace link_layer;

// Passes over the active links of one kind of agent, each shown by its
// number in status byte 1.
enum Pass : uint8_t {
  kSocketFeature2 = status::after_reset::kPrepAndSocketFeature2,
  kSocketFeature1 = status::after_reset::kSocketFeature1,
  kHubFeature2 = status::after_reset::kHubFeature2,
  kHubFeature1 = status::after_reset::kHubFeature1,
};
// The feature 2 passes are the odd numbers: bit 0 tells the feature.
constexpr bool is_feature2(Pass p) { return p & 1; }
static_assert(is_feature2(kSocketFeature2) && is_feature2(kHubFeature2) && !is_feature2(kSocketFeature1) &&
                  !is_feature2(kHubFeature1),
              "pass numbers");

// The control register sits at a different offset on sockets and hubs.
Reg feature_control(const LinkRecord* l) {
  return link_reg(l, kBlockB, link_on_socket(l) ? kFeatureControl : kHubFeatureControl);
}

bool set_feature(const LinkContext* c, const LinkRecord* l, uint32_t feature, bool on, uint32_t companion) {
  return set_bit_state(c, feature_control(l), feature, on, companion);
}

// The capability register sits where the bus says: an I/O hub's bus gets the
// hub offset.
uint8_t link_capabilities(const LinkContext* c, const LinkRecord* l) {
  const uint32_t off = bus_is_hub(c, l->bus) ? phy::hub_offset(phy::kCapability) : phy::kCapability;
  return uint8_t(phy::kCapFeatures.get(read32(c, link_reg(l, kBlockA, off))));
}

// Options are taken within their field widths, so an out-of-range value
// does not look like a change on every call.
bool program_feature1_param(const LinkContext* c, const LinkRecord* l, const LinkOptions* o) {
  using namespace phy;
  if (!o->feature1_param_enable) return false;
  constexpr uint32_t kFields = kFeature1Hi.mask | kFeature1Lo.mask;
  const uint32_t wanted = kFeature1Hi.prep(o->feature1_param_hi) | kFeature1Lo.prep(o->feature1_param_lo);
  const Reg param = phy_reg(l, kFeature1Param);
  const uint32_t v = read32(c, param);
  if ((v & kFields) == wanted) return false;
  write32(c, param, (v & ~kFields) | wanted);
  return true;
}

bool wants(const LinkRecord* l, bool feature2) {
  const LinkOptions* o = link_options_of(l);
  return feature2 ? o->feature2_enable : o->feature1_enable;
}

// One visit of one link in a pass: this end first, then the peer. True when
// a register was written on either end. One copy serves the four passes.
[[gnu::noinline]] bool negotiate_link(const LinkContext* c, Pass pass, const LinkRecord* l) {
  const bool feature2 = is_feature2(pass);
  const LinkRecord* const peer = peer_of(l);

  // Between hubs, feature 1 goes off on both ends as soon as either end
  // does not want it; elsewhere the end that does not want it decides.
  bool on = wants(l, feature2);
  if (on && !(peer && wants(peer, feature2))) {
    if (pass != kHubFeature1) return false;
    on = false;
  }
  if (on) {
    if (pass == kSocketFeature2 && !owner_of(l)->is_local && !l->marked) return false;
    const uint8_t caps = link_capabilities(c, l);
    if (!(caps & link_capabilities(c, peer) & (feature2 ? phy::kCapFeature2 : phy::kCapFeature1))) return false;
  }

  bool changed = false;
  const LinkRecord* const ends[] = {l, peer};
  for (const LinkRecord* e : ends) {
    if (!e) continue;
    if (on && !feature2 && program_feature1_param(c, e, link_options_of(e))) changed = true;
    // Bit 21 goes off with bit 20 and never on its own; it goes on at one
    // end: the visiting end from a socket, the hub-0 end between hubs.
    const bool lead = !on || (pass == kSocketFeature2 ? e == l : link_on_bus0(e));
    changed |= set_feature(c, e, feature2 ? kFeature2On : kFeature1On, on, feature2 && lead ? kFeature2Lead : 0);
  }
  return changed;
}

// Whole option bytes are compared: a value above 7 always rewrites.
void program_link_group_check(const LinkContext* c, const LinkRecord* l) {
  using namespace phy;
  const LinkOptions* o = link_options_of(l);
  const uint8_t upper = o->d54_override ? o->d54_upper : kGroupDefault;
  const uint8_t lower = o->d54_override ? o->d54_lower : kGroupDefault;
  const uint32_t v = read32(c, link_reg(l, kBlockA, kLinkGroupCheck));
  if (kGroupUpper.get(v) != upper || kGroupLower.get(v) != lower || (v & kGroupBit1))
    write32(c, link_reg(l, kBlockB, kLinkGroupSet), kGroupUpper.prep(upper) | kGroupLower.prep(lower) | kGroupBit1);
}

// The group register values that differ by group_mode, indexed by it: 0
// (and any value above 2), 1, 2.
constexpr uint8_t kGroup81Lanes[] = {0x02, 0x0F, 0x0F};
constexpr uint16_t kGroup82Values[] = {0x0200, 0x0080, 0xA000};
constexpr uint8_t kProfileBits[] = {0x00, 0x04, 0x03};

// 0x8E is written with group_mode 1 only; 0x84 is written last.
void program_link_group(const LinkContext* c, const LinkRecord* l) {
  if (owner_of(l)->revision < kHubRev10) return;
  const LinkOptions* o = link_options_of(l);
  const Reg b = link_reg(l, kBlockB);
  if (o->group_bypass) {
    or8(c, b + kGroupProfile, kProfileBypass);
    return;
  }
  const uint8_t mode = o->group_mode;
  const unsigned k = mode <= 2 ? mode : 0;
  write8(c, b + kGroup80, 0x07);
  update8(c, b + kGroup81, kGroup81Keep, kGroup81Lanes[k]);
  write16(c, b + kGroup82, kGroup82Values[k]);
  if (mode == 1) write16(c, b + kGroup8E, 0x1000);
  write8(c, b + kGroup85, 0x20);
  update8(c, b + kGroupProfile, kProfileKeep, kProfileBits[k]);
}

}  // namespace

bool negotiate_link_features(LinkContext* c) {
  // The passes change registers only, so every link is looked up once; the
  // revision 0x13 hubs' links are prepared on the way.
  set_status_byte1(c, status::after_reset::kPrepAndSocketFeature2);
  const LinkRecord* links[kLinkNumbers];
  for (unsigned n = 0; n < kLinkNumbers; ++n) {
    const LinkRecord* l = links[n] = active_link(c, n);
    if (n >= kFirstHubLink && l && owner_of(l)->revision == kHubRev13)
      or32(c, link_reg(l, kBlockA, phy::kNegotiation), phy::kNegotiationPrep);
  }
  const LinkRecord* const* hub_links = links + kFirstHubLink;

  // Links from a socket to a hub are negotiated from the socket side only.
  bool changed = false;
  // Each pass ends by showing the number of the step after it.
  for (uint8_t pass = kSocketFeature2; pass <= kHubFeature1; ++pass) {
    const bool hubs = pass >= kHubFeature2;
    for (unsigned n = 0; n < kHubLinkNumbers; ++n) {
      const LinkRecord* l = hubs ? hub_links[n] : links[kFirstSocketLink + n];
      if (l && (!hubs || peer_is_hub(l))) changed |= negotiate_link(c, Pass(pass), l);
    }
    set_status_byte1(c, uint8_t(pass + 1));
  }
  static_assert(kHubFeature1 + 1 == status::after_reset::kLinkGroups, "the link groups follow the last pass");

  for (unsigned n = 0; n < kHubLinkNumbers; ++n)
    if (const LinkRecord* l = hub_links[n]) program_link_group_check(c, l);
  for (unsigned n = 0; n < kHubLinkNumbers; ++n)
    if (const LinkRecord* l = hub_links[n]) program_link_group(c, l);
  return changed;
}

}  // namespace linkinit
