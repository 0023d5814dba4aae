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
using phy::kCapFeature1;
using phy::kCapFeature2;

// Rows for group_mode 1, 2 and any other value; the last row's profile is
// the group_mode itself.
constexpr LinkGroupParams kGroupModes[] = {
    {1, 1, 1, 0x07, 1, 0xF, 1, 0x20, 1, 0x0080, 1, 0x1000},
    {1, 2, 1, 0x07, 1, 0xF, 1, 0x20, 1, 0xA000, 0, 0},
    {1, 0, 1, 0x07, 1, 0x2, 1, 0x20, 1, 0x0200, 0, 0},
};
constexpr uint8_t group84_profile_bits(uint8_t profile) { return profile == 1 ? 0x04 : profile == 2 ? 0x03 : 0; }

// The control register sits at a different offset on sockets and hubs.
bool set_control(const LinkContext* c, const LinkRecord* l, uint32_t bit_mask, bool on, uint32_t companion) {
  return set_bit_state(c, link_reg(l, kBlockB, link_on_socket(l) ? kFeatureControl : kHubFeatureControl), bit_mask, on,
                       companion);
}

// Passes over the active links of one kind of agent.
enum Pass : uint8_t { kSocketFeature2 = 1, kSocketFeature1, kHubFeature2, kHubFeature1 };

// One visit of one link in a pass: this end first, then the peer. True when
// a register was written on either end.
bool negotiate_link(const LinkContext* c, Pass pass, LinkRecord* l) {
  const bool feature2 = pass == kSocketFeature2 || pass == kHubFeature2;
  LinkRecord* const ends[2] = {l, peer_of(l)};
  const LinkOptions* opts[2] = {link_options_of(l), nullptr};
  uint8_t wanted[2] = {0, 0};
  for (unsigned k = 0; k < 2; ++k) {
    if (!ends[k]) continue;
    if (k) opts[1] = link_options_of(ends[1]);
    wanted[k] = feature2 ? opts[k]->feature2_enable : opts[k]->feature1_enable;
  }

  bool changed = false;
  // Between hubs, feature 1 goes off on both ends as soon as either end
  // does not want it; elsewhere the end that does not want it decides.
  if (!wanted[0] || (pass == kHubFeature1 && !wanted[1])) {
    for (LinkRecord* e : ends)
      if (e && (feature2 ? disable_feature2(c, e) : disable_feature1(c, e))) changed = true;
    return changed;
  }
  if (!wanted[1]) return false;
  if (pass == kSocketFeature2 && !owner_of(l)->is_local && !l->marked) return false;

  uint8_t both = 0xFF;
  for (LinkRecord* e : ends) both &= read_link_capabilities(c, e->bus, e->dev_a, e->func_a);
  if (!(both & (feature2 ? kCapFeature2 : kCapFeature1))) return false;

  for (unsigned k = 0; k < 2; ++k) {
    LinkRecord* e = ends[k];
    // From a socket the visiting end leads; between hubs the hub-0 end does.
    const bool lead = pass == kSocketFeature2 ? k == 0 : link_on_bus0(e);
    if (feature2 ? set_control(c, e, kFeature2On, true, lead ? kFeature2Lead : 0) : enable_feature1(c, e, opts[k]))
      changed = true;
  }
  return changed;
}

void program_d54(const LinkContext* c, LinkRecord* l) {
  const LinkOptions* o = link_options_of(l);
  uint8_t upper = phy::kGroupDefault, lower = phy::kGroupDefault;
  if (o->d54_override) {
    upper = o->d54_upper;
    lower = o->d54_lower;
  }
  // Whole option bytes are compared: a value above 7 always rewrites.
  using namespace phy;
  const uint32_t v = read32(c, link_reg(l, kBlockA, kLinkGroupCheck));
  if (kGroupUpper.get(v) != upper || kGroupLower.get(v) != lower || (v & kGroupBit1))
    write32(c, link_reg(l, kBlockB, kLinkGroupSet), kGroupUpper.prep(upper) | kGroupLower.prep(lower) | kGroupBit1);
}

}  // namespace

uint8_t read_link_capabilities(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn) {
  const uint32_t off = bus_is_hub(c, bus) ? phy::hub_offset(phy::kCapability) : phy::kCapability;
  return uint8_t(phy::kCapFeatures.get(read32(c, reg(bus, dev, fn, off))));
}

bool enable_feature1(const LinkContext* c, LinkRecord* l, const LinkOptions* o) {
  bool wrote = false;
  if (o->feature1_param_enable) {
    // Options are taken within their field widths, so an out-of-range value
    // does not look like a change on every call.
    const uint8_t hi = uint8_t(o->feature1_param_hi & 3);
    const uint8_t lo = uint8_t(o->feature1_param_lo & 0x3F);
    const Reg param = phy_reg(l, phy::kFeature1Param);
    const uint32_t v = read32(c, param);
    if (phy::kFeature1Hi.get(v) != hi || phy::kFeature1Lo.get(v) != lo) {
      write32(c, param, phy::kFeature1Lo.set(phy::kFeature1Hi.set(v, hi), lo));
      wrote = true;
    }
  }
  const bool control = set_control(c, l, kFeature1On, true, 0);
  return wrote || control;
}

bool disable_feature1(const LinkContext* c, LinkRecord* l) { return set_control(c, l, kFeature1On, false, 0); }

// Bit 21 goes with bit 20; it is never cleared on its own.
bool disable_feature2(const LinkContext* c, LinkRecord* l) {
  return set_control(c, l, kFeature2On, false, kFeature2Lead);
}

bool negotiate_link_features(LinkContext* c) {
  bool changed = false;

  set_status_byte1(c, status::after_reset::kPrepAndSocketFeature2);
  for (unsigned n = 0; n < kHubLinkNumbers; ++n)
    if (LinkRecord* l = hub_link(c, n))
      if (owner_of(l)->revision == kHubRev13) or32(c, link_reg(l, kBlockA, phy::kNegotiation), phy::kNegotiationPrep);

  // Links from a socket to a hub are negotiated from the socket side only.
  for (uint8_t pass = kSocketFeature2; pass <= kHubFeature1; ++pass) {
    if (pass != kSocketFeature2) set_status_byte1(c, pass);
    const bool hubs = pass >= kHubFeature2;
    for (unsigned n = 0; n < kHubLinkNumbers; ++n) {
      LinkRecord* l = hubs ? hub_link(c, n) : active_link(c, kFirstSocketLink + n);
      if (!l || (hubs && !peer_is_hub(l))) continue;
      if (negotiate_link(c, Pass(pass), l)) changed = true;
    }
  }

  set_status_byte1(c, status::after_reset::kLinkGroups);
  for (unsigned n = 0; n < kHubLinkNumbers; ++n)
    if (LinkRecord* l = hub_link(c, n)) program_d54(c, l);

  for (unsigned n = 0; n < kHubLinkNumbers; ++n)
    if (LinkRecord* l = hub_link(c, n)) program_link_group(c, link_options_of(l), l);

  return changed;
}

void program_link_group(const LinkContext* c, const LinkOptions* o, LinkRecord* l) {
  if (owner_of(l)->revision < kHubRev10) return;
  LinkGroupParams p = {};
  if (!o->group_bypass) {
    const uint8_t mode = o->group_mode;
    p = kGroupModes[mode == 1 ? 0 : mode == 2 ? 1 : 2];
    if (mode != 1 && mode != 2) p.profile = mode;
  }
  write_link_group(c, l, &p);
}

void write_link_group(const LinkContext* c, LinkRecord* l, const LinkGroupParams* p) {
  const Reg b = link_reg(l, kBlockB);
  if (p->write_80) write8(c, b + kGroup80, p->value_80);
  if (p->write_81) update8(c, b + kGroup81, kGroup81Keep, uint8_t(p->value_81 & 0x0F));
  if (p->write_82) write16(c, b + kGroup82, p->value_82);
  if (p->write_8e) write16(c, b + kGroup8E, p->value_8e);
  if (p->write_85) write8(c, b + kGroup85, p->value_85);
  if (p->update_84)
    update8(c, b + kGroupProfile, kProfileKeep, group84_profile_bits(p->profile));
  else
    update8(c, b + kGroupProfile, 0xFF, kProfileBypass);
}

}  // namespace linkinit
