// Electrical and link-layer parameters of every active link for the next
// reset: the indexed parameter window, the three parameter registers from the
// caller's per-rate options, and the link setup bits; and the link option bit.
#include "context/context.h"
#include "context/outcome.h"
#include "context/report.h"
#include "core/codes.h"
#include "core/status.h"
#include "linkrate/linkrate.h"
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

// One read-modify-write or plain write of the window sequence.
struct WindowStep {
  uint16_t off;
  uint8_t how;
  uint8_t shift;  // of the window parameter, kWindowParam only
  uint32_t keep;
  uint32_t value;
};
enum : uint8_t {
  kRmw = 0,
  kGated = 1 << 0,        // only when the options enable the window parameter
  kPlain = 1 << 1,        // whole value, no read
  kByte = 1 << 2,         // 8-bit register
  kWindowParam = 1 << 3,  // OR in the window parameter
  kWindow0 = 1 << 4,      // the window-0 value of the socket
};

constexpr WindowStep select_step(uint32_t off, uint8_t n, uint8_t how = kRmw) {
  return WindowStep{uint16_t(off), how, 0, 0xFF00FFFFu | (uint32_t(n) << 16), uint32_t(n) << 16};
}

constexpr WindowStep kSocketWindow[] = {
    select_step(kWindowSelect, 6, kGated), {kWindowData, kGated | kWindowParam, 3, 0xFFFFFF07, 0x4},
    select_step(kWindowSelect, 0),         {kWindowData, kPlain | kWindow0, 0, 0, 0},
    select_step(kWindowSelect, 2),         {kWindowData, kPlain, 0, 0, 0x142},
};

constexpr WindowStep kHubWindow[] = {
    select_step(kHubWindowSelect, 5, kGated), {kHubWindowData, kGated | kWindowParam, 0, 0xFFEFFFE0, 0},
    select_step(kHubWindowSelect, 2),         {kHubWindowData, kRmw, 0, ~bit(16), 0},
    {kHubWindowData, kRmw, 0, ~0u, bit(6)},   {kHubLinkStatus, kByte, 0, 0xFF, kHubLaneBit1},
};

// Fixed settings of hubs from revision 0x10 on. A row of several writes is
// a strobe: one read, then each value written over the same kept bits.
struct StrobeStep {
  uint16_t off;
  uint8_t writes;
  uint32_t keep;
  uint32_t values[3];
};
constexpr StrobeStep kHubFixed[] = {
    {0xA00, 1, 0xFFBF74FF, {0x08A07400}}, {0xA08, 3, 0xFFFFFF0F, {0x80, 0x40, 0x00}},
    {0x984, 1, 0xFFFCFFFF, {0x000C0000}}, {0x900, 3, 0xFCFFFFFF, {0x01000000, 0x02000000, 0x03000000}},
    {0xA40, 1, 0xFFFFFFFF, {0x1C}},       {0xA44, 1, 0xC867FFFF, {0x08600000}},
};

// A parameter register: fields replaced by the enabled (enable, value)
// pairs of one option group, after a preset that applies whatever they say.
struct ParamRegister {
  uint16_t off;
  uint32_t preset_keep;
  uint32_t preset;
  Field fields[3];
};

// What one link is given, by the kind of agent that owns it.
struct LinkProgram {
  const WindowStep* window;
  uint8_t window_steps;
  ParamRegister params[3];  // X, Y, Z
  uint16_t setup;
};
constexpr LinkProgram kSocketProgram = {
    kSocketWindow,
    sizeof kSocketWindow / sizeof kSocketWindow[0],
    {
        {kParamX, ~0u, 0, {kParamXPair0, kParamXPair1, kParamXPair2}},
        {kParamY, ~kParamYPair0.mask, kParamYPair0.prep(1), {kParamYPair0, kParamYPair1, kParamYPair2}},
        {kParamZ, ~0u, 0, {kParamZPair0, kParamZPair1, kParamZPair2}},
    },
    kLinkSetup,
};
constexpr LinkProgram kHubProgram = {
    kHubWindow,
    sizeof kHubWindow / sizeof kHubWindow[0],
    {
        {hub_offset(kParamX), ~0u, 0, {kParamXPair0, kParamXPair1, kParamXPair2}},
        {hub_offset(kParamY), ~kParamYPair0.mask, kParamYPair0.prep(1), {kParamYPair0, kParamYPair1, kParamYPair2}},
        {hub_offset(kParamZ), ~0u, 0, {kParamZPair0, kHubParamZPair1, kHubParamZPair2}},
    },
    hub_offset(kLinkSetup),
};

void run_window_steps(const LinkContext* c, Reg a, const WindowStep* steps, unsigned n, const RateOptions* p,
                      uint32_t window0) {
  for (unsigned i = 0; i < n; ++i) {
    const WindowStep& s = steps[i];
    if ((s.how & kGated) && !p->window_enable) continue;
    uint32_t v = s.value;
    if (s.how & kWindowParam) v |= (p->window_value & kWindowValueMask) << s.shift;
    if (s.how & kWindow0) v = window0;
    if (s.how & kPlain)
      write32(c, a + s.off, v);
    else if (s.how & kByte)
      update8(c, a + s.off, uint8_t(s.keep), uint8_t(v));
    else
      update32(c, a + s.off, s.keep, v);
  }
}

void run_hub_fixed_settings(const LinkContext* c, Reg a) {
  for (const StrobeStep& s : kHubFixed) {
    if (s.writes == 1) {
      update32(c, a + s.off, s.keep, s.values[0]);
      continue;
    }
    const uint32_t kept = read32(c, a + s.off) & s.keep;
    for (unsigned i = 0; i < s.writes; ++i) write32(c, a + s.off, kept | s.values[i]);
  }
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
    run_window_steps(c, block, prog.window, prog.window_steps, p, window0);
    if (!on_socket && a->revision >= kHubRev10) run_hub_fixed_settings(c, block);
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
