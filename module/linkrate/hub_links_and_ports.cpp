// Agent-level steps of the pre-reset phase that do not depend on the rate:
// hub link enables on every call, the fixed set for hub links that are not
// in use, and the sockets' two ports, each following one of the socket's
// links.
#include "context/context.h"
#include "core/status.h"
#include "linkrate/linkrate.h"
#include "platform/reg_script.h"
#include "platform/report.h"
#include "regs/hub_control.h"
#include "regs/link_a.h"
#include "regs/socket.h"

namespace linkinit {

using namespace phy;

namespace {

// Block A of a hub link that is not in use.
constexpr RegRow kInactiveHubLink[] = {
    put32(kHubB0C, 0x0FFF0000), put32(kHubB08, 0x00000444), put32(kHub900, 0x00000003),   put32(kHubB00, 0x07FFFFFF),
    put32(kHubB8C, 0x07C00000), put32(kHub998, 0x01000001), put32(kHubB30, kHubB30Value), put32(kHubB34, kHubB34Value),
    put32(kHubB3C, 0x02400000), put32(kHubB3C, 0x02D10000), put32(kHubB40, kHubB40Value),
};

// A socket's port: the status byte 0 of its selection, its bits in
// kPortSelect, and its control and parameter registers.
struct Port {
  uint8_t status_in_use;
  uint8_t status_unused;
  uint8_t follows_link1;  // in kPortSelect
  uint8_t in_use;         // in kPortSelect, cleared for a port not in use
  uint8_t control;
  uint8_t params;
};
constexpr Port kPortA = {status::ports::kPortAInUse, status::ports::kPortAUnused, socket_fn::kPortALink1,
                         socket_fn::kPortAInUse,     socket_fn::kPortAControl,    socket_fn::kPortAParams};
constexpr Port kPortB = {status::ports::kPortBInUse, status::ports::kPortBUnused, socket_fn::kPortBLink1,
                         socket_fn::kPortBInUse,     socket_fn::kPortBControl,    socket_fn::kPortBParams};

constexpr uint8_t kTuningModePorts = 1;

// The port runs with the larger of the two ends' high field and the far
// end's low field. A hub's parameter register X keeps the same field
// positions as a socket's.
void copy_port_link_params(const LinkContext* c, const LinkRecord* l, Reg params) {
  const uint32_t own = kParamXHigh.get(read32(c, phy_reg(l, kParamX)));
  const uint32_t peer_reg = read32(c, phy_reg(peer_of(l), kParamX));
  const uint32_t peer = kParamXHigh.get(peer_reg);
  const uint32_t high = peer > own ? peer : own;
  update32(c, params, socket_fn::kPortParamKeep,
           socket_fn::kPortParamHigh.prep(high) | socket_fn::kPortParamLow.prep(kParamXPair1.get(peer_reg)));
}

LINKINIT_CALLEE_POPS void program_port(const LinkContext* c, const AgentRecord* s, uint8_t enable, uint8_t link,
                                       const Port& port) {
  const Reg fn = agent_reg(s, socket_fn::kDev, socket_fn::kFn);
  set_status_byte0(c, enable ? port.status_in_use : port.status_unused);
  // A port in use follows link 0 or link 1; one not in use is cleared.
  const uint32_t keep = ~uint32_t(enable ? port.follows_link1 : port.in_use);
  update32(c, fn + socket_fn::kPortSelect, keep, enable && link ? port.follows_link1 : 0);
  // A port can only follow link 0 or 1; any other index names no link
  // record and no option block, so that port is left alone.
  if (host_of(c)->link_tuning_mode != kTuningModePorts || link >= kLinksPerAgent) return;
  const LinkRecord* l = &s->links[link];
  if (l->active && peer_of(l)) copy_port_link_params(c, l, fn + port.params);
  const uint32_t option = link_options_of(l)->link_ctl_option ? socket_fn::kPortLinkOption : 0;
  or32(c, fn + port.control, socket_fn::kPortOn | option);
}

}  // namespace

void setup_hub_links(LinkContext* c) {
  for (const AgentRecord& hub : c->hubs) {
    if (!hub.present) continue;
    for (unsigned j = 0; j < kLinksPerAgent; ++j)
      if (active_link(&hub, j)) or32(c, hub_link_ctl_reg(&hub, hub_ctl::kLinkStatus, j), hub_ctl::kLinkEnable);
    or32(c, hub_ctl_reg(&hub, hub_ctl::kWide1C0), hub_ctl::kWideBits);
    or32(c, hub_ctl_reg(&hub, hub_ctl::kWide1EC), hub_ctl::kWideBits);
  }
}

void program_inactive_hub_links(LinkContext* c) {
  if (!host_of(c)->inactive_hub_links_on) return;
  for (unsigned n = kFirstHubLink; n < kLinkNumbers; ++n)
    if (const LinkRecord* l = link_in_use(c, n))
      if (!l->active) run_rows(c, link_reg(l, kBlockA), kInactiveHubLink);
}

void program_socket_ports(LinkContext* c) {
  set_status_byte2(c, status::ports::kStart);
  for (unsigned k = 0; k < kSocketCount; ++k) {
    const AgentRecord* s = &c->sockets[k];
    if (!s->present) continue;
    const AgentOptions* o = agent_options_of(s);
    set_status_byte1(c, uint8_t(k));
    // Port A comes first, though its options follow port B's.
    program_port(c, s, o->port_a_enable, o->port_a_link, kPortA);
    program_port(c, s, o->port_b_enable, o->port_b_link, kPortB);
  }
  set_status_byte2(c, status::ports::kDone);
}

}  // namespace linkinit
