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

// Parameter window: a number in the select field (bits 16..23) makes the
// data register show that sub-register.
constexpr uint32_t kHubWindowSelect = hub_offset(kWindowSelect);
constexpr uint32_t kHubWindowData = hub_offset(kWindowData);
constexpr uint32_t kHubLinkStatus = hub_offset(kLinkStatus);

constexpr uint32_t kWindowValueMask = 0x1F;
constexpr uint32_t kWindow0Rate1 = 0x9444A;
constexpr uint32_t kWindow0Faster = 0x9484A;
constexpr Field kWindow0Trim = field(3, 0);
constexpr uint8_t kTrimProfile2 = 0xD;
constexpr uint8_t kTrimLater = 0x8;
constexpr uint8_t kLinkProfileTrim = 2;

// Fixed settings of hubs from revision 0x10 on; 0xA08 and 0x900 are
// strobed: one read, then each value written over the same kept bits.
constexpr RegRow kHubFixed[] = {
    rmw32(0xA00, 0xFFBF74FF, 0x08A07400), strobe32(0xA08, 0xFFFFFF0F, 0x00000080),
    again32(0xA08, 0x00000040),           again32(0xA08, 0x00000000),
    rmw32(0x984, 0xFFFCFFFF, 0x000C0000), strobe32(0x900, 0xFCFFFFFF, 0x01000000),
    again32(0x900, 0x02000000),           again32(0x900, 0x03000000),
    rmw32(0xA40, 0xFFFFFFFF, 0x0000001C), rmw32(0xA44, 0xC867FFFF, 0x08600000),
};

// A parameter register: fields replaced by the enabled (enable, value)
// pairs of one option group, after a preset that applies whatever they say.
struct ParamRegister {
  uint16_t off;
  uint32_t preset_keep;
  uint32_t preset;
  Field fields[3];
};

// The parameter registers of one link, by the kind of agent that owns it.
struct LinkProgram {
  ParamRegister params[3];  // X, Y, Z
  uint16_t setup;
};
constexpr LinkProgram kSocketProgram = {
    {
        {kParamX, ~0u, 0, {kParamXPair0, kParamXPair1, kParamXPair2}},
        {kParamY, ~kParamYPair0.mask, kParamYPair0.prep(1), {kParamYPair0, kParamYPair1, kParamYPair2}},
        {kParamZ, ~0u, 0, {kParamZPair0, kParamZPair1, kParamZPair2}},
    },
    kLinkSetup,
};
constexpr LinkProgram kHubProgram = {
    {
        {hub_offset(kParamX), ~0u, 0, {kParamXPair0, kParamXPair1, kParamXPair2}},
        {hub_offset(kParamY), ~kParamYPair0.mask, kParamYPair0.prep(1), {kParamYPair0, kParamYPair1, kParamYPair2}},
        {hub_offset(kParamZ), ~0u, 0, {kParamZPair0, kHubParamZPair1, kHubParamZPair2}},
    },
    hub_offset(kLinkSetup),
};

// A number in the select field makes the data register show that
// sub-register.
void socket_window_steps(const LinkContext* c, Reg a, const RateOptions* p, uint32_t window0) {
  if (p->window_enable) {
    update32(c, a + kWindowSelect, 0xFF06FFFF, 0x00060000);  // select 6
    update32(c, a + kWindowData, 0xFFFFFF07, ((p->window_value & kWindowValueMask) << 3) | 0x4);
  }
  update32(c, a + kWindowSelect, 0xFF00FFFF, 0x00000000);  // select 0
  write32(c, a + kWindowData, window0);
  update32(c, a + kWindowSelect, 0xFF02FFFF, 0x00020000);  // select 2
  write32(c, a + kWindowData, 0x142);
}

void hub_window_steps(const LinkContext* c, Reg a, const RateOptions* p) {
  if (p->window_enable) {
    update32(c, a + kHubWindowSelect, 0xFF05FFFF, 0x00050000);  // select 5
    update32(c, a + kHubWindowData, 0xFFEFFFE0, p->window_value & kWindowValueMask);
  }
  update32(c, a + kHubWindowSelect, 0xFF02FFFF, 0x00020000);  // select 2
  and32(c, a + kHubWindowData, ~bit(16));
  or32(c, a + kHubWindowData, bit(6));
  or8(c, a + kHubLinkStatus, kHubLaneBit1);
}

uint32_t window0_value(const LinkContext* c, const AgentRecord* s) {
  const uint32_t v = c->selected_rate == 1 ? kWindow0Rate1 : kWindow0Faster;
  if (family_is(s, kSocketFamily2C40, 4) && c->link_profile == kLinkProfileTrim)
    return kWindow0Trim.set(v, kTrimProfile2);
  if (family_at_least(s, kSocketFamily2C40, 5) || family_at_least(s, kSocketFamily2C70, 0))
    return kWindow0Trim.set(v, kTrimLater);
  return v;
}

void write_param_register(const LinkContext* c, Reg a, const ParamRegister& r, const ParamPair* pairs) {
  uint32_t keep = r.preset_keep;
  uint32_t set = r.preset;
  for (unsigned i = 0; i < 3; ++i) {
    if (!pairs[i].enable) continue;
    const Field f = r.fields[i];
    keep &= ~f.mask;
    set = f.set(set, pairs[i].value);
  }
  update32(c, a + r.off, keep, set);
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

[[gnu::noinline]] bool write_link_option(const LinkRecord* l, bool on) {
  return set_bit_state(context_of(l), phy_reg(l, kLinkSetup), kSetupLinkOption, on);
}

}  // namespace

void program_link_parameters(LinkContext* c) {
  set_status_byte2(c, status::link_params::kSocketLinks);
  for (AgentRecord& s : c->sockets)
    if (s.present) program_agent_links(c, &s);
  set_status_byte2(c, status::link_params::kHubLinks);
  for (AgentRecord& hub : c->hubs) {
    if (!hub.present) continue;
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
  const LinkProgram& prog = on_socket ? kSocketProgram : kHubProgram;
  const uint32_t window0 = on_socket ? window0_value(c, a) : 0;
  const bool fast = c->selected_rate == 2 || c->selected_rate == 3;
  for (unsigned j = 0; j < kLinksPerAgent; ++j) {
    const LinkRecord* l = active_link(a, j);
    if (!l) continue;
    set_status_byte1(c, uint8_t(j));
    set_status_byte0(c, status::link_params::kLookingUpOptions);
    // Without a selected rate there are no options: an all-zero block, fresh
    // for every link, so nothing is enabled and nothing reaches the caller.
    RateOptions none = {};
    RateOptions* p = rate_options_for(l, c->selected_rate);
    if (!p) p = &none;
    set_status_byte0(c, status::link_params::kWindowSteps);

    const Reg block = link_reg(l, kBlockA);
    if (on_socket) {
      socket_window_steps(c, block, p, window0);
    } else {
      hub_window_steps(c, block, p);
      if (a->revision >= kHubRev10) run_rows(c, block, kHubFixed);
    }
    set_status_byte0(c, status::link_params::kParamRegisters);

    const ParamPair* groups[3] = {p->param_x, p->param_y, p->param_z};
    for (unsigned k = 0; k < 3; ++k) {
      if (k == 1 && on_socket) force_socket_param_y(p);
      write_param_register(c, block, prog.params[k], groups[k]);
    }
    set_status_byte0(c, status::link_params::kLinkSetup);

    const Reg setup = block + prog.setup;
    update32(c, setup, ~kSetupFastRate, fast ? kSetupFastRate : 0);
    or32(c, setup, kSetupCommitFirst);
    or32(c, setup, kSetupCommitSecond);
  }
}

// Every active link is visited, so each option bit follows its option even
// after an earlier link changed.
void apply_link_option(LinkContext* c) {
  bool changed = false;
  for (unsigned n = 0; n < kLinkNumbers; ++n)
    if (const LinkRecord* l = active_link(c, n))
      if (write_link_option(l, link_options_of(l)->link_ctl_option != 0)) changed = true;
  if (changed) record_outcome(kOutcomeLinkRegister, c, host_of(c));
}

bool set_link_option_bit(const LinkRecord* l) { return write_link_option(l, true); }
bool clear_link_option_bit(const LinkRecord* l) { return write_link_option(l, false); }

}  // namespace linkinit
