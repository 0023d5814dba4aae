// Agent-level steps of the pre-reset phase that do not depend on the rate:
// hub link enables on every call, the fixed set for hub links that are not
// in use, and the sockets' two ports, each following one of the socket's
// links.
#include "context/context.h"
#include "context/report.h"
#include "linkrate/link_registers.h"
#include "linkrate/linkrate.h"

namespace linkinit {

using namespace linkrate;

namespace {

constexpr uint32_t kHubLinkEnableBit = bit(0);
constexpr uint32_t kHubReg1C0 = 0x1C0;
constexpr uint32_t kHubReg1EC = 0x1EC;
constexpr uint32_t kHubWideBits = bit(0) | bit(1);

// Block A of a hub link that is not in use.
constexpr RegOp kInactiveHubLink[] = {
    write32(0xB0C, 0x0FFF0000),
    write32(0xB08, 0x00000444),
    write32(0x900, 0x00000003),
    write32(0xB00, 0x07FFFFFF),
    write32(0xB8C, 0x07C00000),
    write32(0x998, 0x01000001),
    write32(kHubLinkB30, kHubLinkB30Value),
    write32(kHubLinkB34, kHubLinkB34Value),
    write32(0xB3C, 0x02400000),
    write32(0xB3C, 0x02D10000),
    write32(kHubLinkB40, kHubLinkB40Value),
};

// The ports sit in the socket's device 0, function 0.
constexpr uint32_t kPortSelect = 0xD0;
constexpr uint32_t kPortControlBit7 = bit(7);
constexpr uint32_t kPortControlLinkOption = bit(22);
constexpr uint32_t kPortParamKeep = 0xFFC0C300;  // bits 16..21, 10..13 copied; 0..7 cleared
constexpr Field kPortParamHigh = field(21, 16);
constexpr Field kPortParamLow = field(13, 10);
constexpr Field kLinkParamHigh = field(21, 16);  // of parameter register X, on either kind of link

struct Port {
  uint8_t status_in_use;
  uint8_t status_unused;
  uint32_t follows_link1;  // in kPortSelect
  uint32_t in_use;         // in kPortSelect, cleared for a port not in use
  uint16_t control;
  uint16_t params;
};
constexpr Port kPorts[] = {
    {1, 2, bit(3), bit(1), 0xF0, 0xF4},  // port A
    {3, 4, bit(2), bit(0), 0xE0, 0xE4},  // port B
};

constexpr uint8_t kTuningModePorts = 1;

Reg port_reg(const AgentRecord* s, uint32_t off) { return agent_reg(s, kSocketDev, kSocketFn, off); }

void program_port(const LinkContext* c, const AgentRecord* s, SocketPort which, uint8_t enable, uint8_t link) {
  const Port& port = kPorts[which];
  set_status_byte0(c, enable ? port.status_in_use : port.status_unused);
  if (enable)
    update32(c, port_reg(s, kPortSelect), ~port.follows_link1, link ? port.follows_link1 : 0);
  else
    and32(c, port_reg(s, kPortSelect), ~port.in_use);
  // A port can only follow link 0 or 1; any other index names no link
  // record and no option block, so that port is left alone.
  if (host_of(c)->link_tuning_mode != kTuningModePorts || link >= kLinksPerAgent) return;
  const LinkRecord* l = &s->links[link];
  if (l->active && peer_of(l)) copy_port_link_params(l, which);
  const uint32_t option = link_options_of(l)->link_ctl_option ? kPortControlLinkOption : 0;
  or32(c, port_reg(s, port.control), kPortControlBit7 | option);
}

}  // namespace

void setup_hub_links(LinkContext* c) {
  for (const AgentRecord& hub : c->hubs) {
    if (!hub.present) continue;
    for (unsigned j = 0; j < kLinksPerAgent; ++j)
      if (active_link(&hub, j)) or32(c, hub_link_ctl_reg(&hub, kHubLinkControl, j), kHubLinkEnableBit);
    or32(c, hub_ctl_reg(&hub, kHubReg1C0), kHubWideBits);
    or32(c, hub_ctl_reg(&hub, kHubReg1EC), kHubWideBits);
  }
}

void program_inactive_hub_links(LinkContext* c) {
  if (!host_of(c)->inactive_hub_links_on) return;
  for (unsigned n = kFirstHubLink; n < kLinkNumbers; ++n)
    if (const LinkRecord* l = link_in_use(c, n))
      if (!l->active) run_reg_script(c, link_reg(l, kBlockA), kInactiveHubLink);
}

void program_socket_ports(LinkContext* c) {
  set_status_byte2(c, 1);
  for (unsigned k = 0; k < kSocketCount; ++k) {
    const AgentRecord* s = &c->sockets[k];
    if (!s->present) continue;
    const AgentOptions* o = agent_options_of(s);
    set_status_byte1(c, uint8_t(k));
    program_port(c, s, kPortA, o->port_a_enable, o->port_a_link);
    program_port(c, s, kPortB, o->port_b_enable, o->port_b_link);
  }
  set_status_byte2(c, 2);
}

// The port runs with the larger of the two ends' high field and the far
// end's low field. A hub's parameter register X keeps the same field
// positions as a socket's.
void copy_port_link_params(const LinkRecord* l, SocketPort which) {
  const LinkContext* c = context_of(l);
  const LinkRecord* far = peer_of(l);
  const uint32_t own = kLinkParamHigh.get(read32(c, link_reg(l, kBlockA, kParamX)));
  const uint32_t peer_reg = read32(c, phy_reg(far, kParamX));
  const uint32_t peer = kLinkParamHigh.get(peer_reg);
  const uint32_t high = peer > own ? peer : own;
  update32(c, port_reg(owner_of(l), kPorts[which].params), kPortParamKeep,
           kPortParamHigh.prep(high) | kPortParamLow.prep(kParamXPair1.get(peer_reg)));
}

}  // namespace linkinit
