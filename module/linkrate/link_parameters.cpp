// Electrical and link-layer parameters of every active link for the next
// reset: the indexed parameter window, the three parameter registers from the
// caller's per-rate options, and the link setup bits; and the link option bit.
#include "context/context.h"
#include "context/outcome.h"
#include "core/codes.h"
#include "core/status.h"
#include "linkrate/linkrate.h"
#include "platform/reg_script.h"
#include "platform/report.h"
#include "regs/link_a.h"
#include "regs/parts.h"

namespace linkinit {

using namespace phy;

namespace {

constexpr uint32_t kWindowValueMask = 0x1F;
constexpr uint32_t kWindow0Rate1 = 0x9444A;
constexpr uint32_t kWindow0Faster = 0x9484A;
constexpr uint32_t kWindow2Value = 0x142;
constexpr Field kWindow0Trim = field(3, 0);
constexpr uint8_t kTrimProfile2 = 0xD;
constexpr uint8_t kTrimLater = 0x8;
constexpr uint8_t kLinkProfileTrim = 2;

constexpr uint8_t kGateRev10 = 1;

// A hub link's block A after its optional window 5 step: window 2 and the
// lane bit, then the fixed settings of hubs from revision 0x10 on. Bits 4..7
// of 0xA08 and bits 24..25 of 0x900 are strobed: one read, then each value
// written over the same kept bits.
constexpr RegRow kHubLinkRows[] = {
    rmw32(hub_offset(kWindowSelect), ~kWindowSub.mask, kWindowSub.prep(2)),
    rmw32(hub_offset(kWindowData), ~bit(16), 0),
    rmw32(hub_offset(kWindowData), 0xFFFFFFFF, bit(6)),
    rmw8(hub_offset(kLinkStatus), 0xFF, kHubLaneBit1),
    rmw32(kHubA00, 0xFFBF74FF, 0x08A07400).when(kGateRev10),
    strobe32(kHubA08, 0xFFFFFF0F, 0x00000080).when(kGateRev10),
    again32(kHubA08, 0x00000040).when(kGateRev10),
    again32(kHubA08, 0x00000000).when(kGateRev10),
    rmw32(kHub984, 0xFFFCFFFF, 0x000C0000).when(kGateRev10),
    strobe32(kHub900, 0xFCFFFFFF, 0x01000000).when(kGateRev10),
    again32(kHub900, 0x02000000).when(kGateRev10),
    again32(kHub900, 0x03000000).when(kGateRev10),
    rmw32(kHubA40, 0xFFFFFFFF, 0x0000001C).when(kGateRev10),
    rmw32(kHubA44, 0xC867FFFF, 0x08600000).when(kGateRev10),
};

// A pair's field by its lowest bit and width, worked out here rather than
// at every write.
struct PairField {
  uint8_t shift;
  uint8_t width;
  constexpr uint32_t mask() const { return ((1u << width) - 1) << shift; }
};
constexpr PairField pair_field(Field f) {
  return {uint8_t(f.shift()), uint8_t(lowest_set_bit(~(f.mask >> f.shift())))};
}
static_assert(pair_field(kParamXPair0).mask() == kParamXPair0.mask &&
                  pair_field(kHubParamZPair1).mask() == kHubParamZPair1.mask,
              "pair fields");

// A parameter register at its socket-link offset: a preset, then the field
// of every enabled pair of its option group.
struct LI_PACKED ParamRegister {
  uint8_t off;
  ParamPair (RateOptions::*group)[3];
  uint32_t preset_keep;
  uint32_t preset;
  PairField pairs[3];
};

// Register X is the same on sockets and hubs.
constexpr ParamRegister kParamXRegister = {
    kParamX,
    &RateOptions::param_x,
    0xFFFFFFFF,
    0x00000000,
    {pair_field(kParamXPair0), pair_field(kParamXPair1), pair_field(kParamXPair2)}};

// Register Y's pair 0 reads 1 unless its option says otherwise; on a socket
// link pair 1 is always 2 (the forced options say so too).
constexpr ParamRegister kSocketParams[] = {
    kParamXRegister,
    {kParamY,
     &RateOptions::param_y,
     0xFFF0F0FF,
     0x00010200,
     {pair_field(kParamYPair0), pair_field(kParamYPair1), pair_field(kParamYPair2)}},
    {kParamZ,
     &RateOptions::param_z,
     0xFFFFFFFF,
     0x00000000,
     {pair_field(kParamZPair0), pair_field(kParamZPair1), pair_field(kParamZPair2)}},
};
constexpr ParamRegister kHubParams[] = {
    kParamXRegister,
    {kParamY,
     &RateOptions::param_y,
     0xFFF0FFFF,
     0x00010000,
     {pair_field(kParamYPair0), pair_field(kParamYPair1), pair_field(kParamYPair2)}},
    {kParamZ,
     &RateOptions::param_z,
     0xFFFFFFFF,
     0x00000000,
     {pair_field(kParamZPair0), pair_field(kHubParamZPair1), pair_field(kHubParamZPair2)}},
};
static_assert(0xFFF0FFFF == ~kParamYPair0.mask && 0x00010000 == kParamYPair0.prep(1), "register Y preset");
static_assert(0xFFF0F0FF == ~(kParamYPair0.mask | kParamYPair1.mask) &&
                  0x00010200 == (kParamYPair0.prep(1) | kParamYPair1.prep(2)),
              "socket register Y preset");

// Without a selected rate there are no options: nothing is enabled.
constexpr RateOptions kNoOptions = {};

// A number in the select field makes the data register show that
// sub-register; the rest of the select register is kept. One copy for the
// five selections.
[[gnu::noinline]] LINKINIT_CALLEE_POPS void select_window(const LinkContext* c, Reg phy, uint8_t sub) {
  update32(c, phy + kWindowSelect, ~kWindowSub.mask, kWindowSub.prep(sub));
}

void socket_window_steps(const LinkContext* c, Reg phy, const RateOptions* p, uint32_t window0) {
  const Reg data = phy + kWindowData;
  if (p->window_enable) {
    select_window(c, phy, 6);
    update32(c, data, 0xFFFFFF07, ((p->window_value & kWindowValueMask) << 3) | 0x4);
  }
  select_window(c, phy, 0);
  write32(c, data, window0);
  select_window(c, phy, 2);
  write32(c, data, kWindow2Value);
}

void hub_window_steps(const LinkContext* c, Reg block, const RateOptions* p, const AgentRecord* hub) {
  const Reg phy = block + kHubDisplacement;
  if (p->window_enable) {
    select_window(c, phy, 5);
    update32(c, phy + kWindowData, 0xFFEFFFE0, p->window_value & kWindowValueMask);
  }
  run_rows(c, block, kHubLinkRows, hub->revision >= kHubRev10 ? bit(kGateRev10) : 0);
}

uint32_t window0_value(const LinkContext* c, const AgentRecord* s) {
  const uint32_t v = c->selected_rate == 1 ? kWindow0Rate1 : kWindow0Faster;
  const uint16_t family = s->device_id & kSocketFamilyMask;
  uint32_t trim = kWindow0Trim.get(v);
  if (family == kSocketFamily2C40 && s->revision == 4 && c->link_profile == kLinkProfileTrim)
    trim = kTrimProfile2;
  else if ((family == kSocketFamily2C40 && s->revision >= 5) || family == kSocketFamily2C70)
    trim = kTrimLater;
  return kWindow0Trim.set(v, trim);
}

void write_param_register(const LinkContext* c, Reg phy, const ParamRegister& r, const RateOptions* p) {
  const ParamPair* pairs = p->*r.group;
  uint32_t keep = r.preset_keep;
  uint32_t set = r.preset;
  for (unsigned i = 0; i < 3; ++i) {
    if (!pairs[i].enable) continue;
    const uint32_t mask = r.pairs[i].mask();
    keep &= ~mask;
    set = (set & ~mask) | ((uint32_t(pairs[i].value) << r.pairs[i].shift) & mask);
  }
  update32(c, phy + r.off, keep, set);
}

// Socket links always run register Y with pair 1 at 2 and pair 0 enabled.
// The forced pairs stay in the options the caller handed in.
void force_socket_param_y(RateOptions* p) {
  if (!p->param_y[0].enable) {
    p->param_y[0].enable = 1;
    p->param_y[0].value = 1;
  }
  p->param_y[1].enable = 1;
  p->param_y[1].value = 2;
}

bool write_link_option(const LinkContext* c, const LinkRecord* l, bool on) {
  return set_bit_state(c, phy_reg(l, kLinkSetup), kSetupLinkOption, on);
}

}  // namespace

void program_link_parameters(LinkContext* c) {
  set_status_byte2(c, status::link_params::kSocketLinks);
  // An absent agent has no active link, so nothing is written for it.
  for (AgentRecord& s : c->sockets) program_agent_links(c, &s);
  set_status_byte2(c, status::link_params::kHubLinks);
  for (AgentRecord& hub : c->hubs) {
    program_agent_links(c, &hub);
    const uint32_t tail = kTailBits | (hub.revision >= kHubRev13 ? kTailRev13Bits : 0);
    for (unsigned j = 0; j < kLinksPerAgent; ++j)
      if (const LinkRecord* l = active_link(&hub, j)) or32(c, link_reg(l, kBlockA, kHubTail), tail);
  }
  apply_link_option(c);
  report_progress(c, progress::kLinkParametersDone);
  record_outcome(kOutcomeLinkParams, c, host_of(c));
}

void program_agent_links(LinkContext* c, AgentRecord* a) {
  const bool on_socket = agent_is_socket(a);
  const ParamRegister(&params)[3] = on_socket ? kSocketParams : kHubParams;
  const uint32_t window0 = on_socket ? window0_value(c, a) : 0;
  const uint32_t fast = c->selected_rate == 2 || c->selected_rate == 3 ? kSetupFastRate : 0;
  for (unsigned j = 0; j < kLinksPerAgent; ++j) {
    const LinkRecord* l = active_link(a, j);
    if (!l) continue;
    set_status_byte1(c, uint8_t(j));
    set_status_byte0(c, status::link_params::kLookingUpOptions);
    RateOptions* options = rate_options_for(l, c->selected_rate);
    const RateOptions* p = options ? options : &kNoOptions;
    set_status_byte0(c, status::link_params::kWindowSteps);

    const Reg block = link_reg(l, kBlockA);
    const Reg phy = on_socket ? block : block + kHubDisplacement;
    if (on_socket) {
      socket_window_steps(c, phy, p, window0);
    } else {
      hub_window_steps(c, block, p, a);
    }
    set_status_byte0(c, status::link_params::kParamRegisters);

    // The forcing is written into the caller's options; without them the
    // socket register Y preset gives the same register value.
    if (on_socket && options) force_socket_param_y(options);
    for (const ParamRegister& r : params) write_param_register(c, phy, r, p);
    set_status_byte0(c, status::link_params::kLinkSetup);

    const Reg setup = phy + kLinkSetup;
    update32(c, setup, ~kSetupFastRate, fast);
    or32(c, setup, kSetupCommitFirst);
    or32(c, setup, kSetupCommitSecond);
  }
}

// Every active link is visited, so each option bit follows its option even
// after an earlier link changed.
void apply_link_option(LinkContext* c) {
  unsigned changed = 0;
  for (unsigned n = 0; n < kLinkNumbers; ++n)
    if (const LinkRecord* l = active_link(c, n))
      changed |= write_link_option(c, l, link_options_of(l)->link_ctl_option != 0);
  if (changed) record_outcome(kOutcomeLinkRegister, c, host_of(c));
}

bool write_link_option_bit(const LinkRecord* l, bool on) { return write_link_option(context_of(l), l, on); }

}  // namespace linkinit
