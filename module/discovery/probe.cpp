// Which socket runs the module, the agents' buses, and which agents answer.
#include "context/context.h"
#include "core/codes.h"
#include "core/status.h"
#include "discovery/discovery.h"
#include "platform/report.h"
#include "regs/config_header.h"
#include "regs/hub_control.h"
#include "regs/hub_identity.h"
#include "regs/link_b.h"
#include "regs/socket.h"

namespace linkinit {

namespace {

using namespace cfg_header;
using namespace status::probe;

// With the strap, I/O hub 0's link 0 goes straight to socket 0 and link 1 to
// socket 1; no socket-to-socket link exists. Socket 1's strap bit sits one
// place below socket 0's.
static_assert(hub_ctl::kLinkToSocket1 == hub_ctl::kLinkToSocket0 >> 1, "strap bits");

// Sockets and hubs keep their identification in function 0.
void read_identity(const LinkContext* c, AgentRecord* a, uint8_t dev) {
  const Reg id = agent_reg(a, dev, 0);
  a->device_id = read16(c, id + kDeviceId);
  a->revision = read8(c, id + kRevision);
}

}  // namespace

// The context starts cleared: socket 0 and I/O hub 0 are index 0, the hub on
// bus 0, and an absent second hub keeps bus 0 and stays absent.
void identify_local_socket(LinkContext* c) {
  const uint8_t top_bus = host_of(c)->top_bus;
  c->sockets[0].bus = top_bus;
  c->sockets[1].bus = uint8_t(top_bus - 1);
  c->sockets[1].index = 1;
  AgentRecord* local = socket(c, local_socket_id());
  local->present = 1;
  local->is_local = 1;

  static_assert(hub_id::kHub0Bus == 0, "I/O hub 0 sits on bus 0");
  const uint8_t bus = read8(c, hub_id::kHub0 + hub_id::kSecondHubBus);
  const uint8_t limit = read8(c, hub_id::kHub0 + hub_id::kSecondHubBusLimit);
  if (bus <= limit) {
    AgentRecord& hub1 = c->hubs[1];
    hub1.bus = bus;
    hub1.index = 1;
  }
}

// Written whether or not the socket is there.
void publish_context(LinkContext* c) {
  const uint32_t address = address_of(c);
  // Link 0's function, then link 1's: two stores, smaller than a loop over
  // the function numbers.
  static_assert(sizeof socket_fn::kLinkLayerFns == kLinksPerAgent, "one link-layer function per link");
  for (const AgentRecord& s : c->sockets) {
    const Reg link0 = agent_reg(&s, socket_fn::kLinkLayerDev, socket_fn::kLinkLayerFns[0], link_layer::kContextAddress);
    const Reg link1 = agent_reg(&s, socket_fn::kLinkLayerDev, socket_fn::kLinkLayerFns[1], link_layer::kContextAddress);
    write32(c, link0, address);
    write32(c, link1, address);
  }
}

void probe_agents(LinkContext* c) {
  // I/O hub 0 runs the platform's configuration space; it is not tested.
  AgentRecord& hub0 = c->hubs[0];
  hub0.present = 1;
  hub0.device_id = read16(c, hub_id::kHub0 + kDeviceId);
  hub0.revision = read8(c, hub_id::kHub0 + kRevision);

  // The status register is read only for a recorded bus, the hub probed only
  // when the status says it is attached.
  AgentRecord& hub1 = c->hubs[1];
  if (hub1.bus != 0 && (read32(c, hub_id::kHub0 + hub_id::kHubStatus) & hub_id::kSecondHub) &&
      read16(c, agent_reg(&hub1, hub_id::kDev, hub_id::kFn, kVendorId)) != kNoDevice) {
    hub1.present = 1;
    read_identity(c, &hub1, hub_id::kDev);
  }

  set_status_byte2(c, kHubsProbed);

  // A socket's identifier may read 0 as well as all ones when it is absent,
  // and the local socket is no exception.
  for (AgentRecord& s : c->sockets) {
    const uint16_t v = read16(c, agent_reg(&s, socket_fn::kDev, socket_fn::kFn, kVendorId));
    s.present = v != kNoDevice && v != 0;
    if (s.present) read_identity(c, &s, socket_fn::kDev);
  }
  // The context starts in socket-pair mode. The present flags are 0 or 1:
  // one socket answers when the two differ.
  uint8_t path = kSocketPair;
  if (c->sockets[0].present != c->sockets[1].present) {
    c->single_socket_mode = 1;
    path = kOneSocket;
  } else {
    const uint32_t strap = read32(c, hub_ctl::kHub0 + hub_ctl::kStrap);
    if (strap & hub_ctl::kStrapped) {
      report_progress(c, progress::kStrapTopology);
      // Hub link i and socket i side by side; the strap moves up one place
      // per socket, so the socket's bit is always tested at socket 0's.
      static_assert(kLinksPerAgent == kSocketCount, "one hub link per socket");
      uint32_t bits = strap;
      const AgentRecord* s = c->sockets;
      for (LinkRecord& l : hub0.links) {
        if (bits & hub_ctl::kLinkToSocket0) {
          if (!s->present) fatal_halt(c, fatal::kStrapMajor, fatal::kStrapSocketMissing);
          l.active = 1;
        }
        bits <<= 1;
        ++s;
      }
      c->single_socket_mode = 1;
      path = kStrapped;
    }
  }
  set_status_byte2(c, path);
  set_status_byte2(c, kDone);
}

}  // namespace linkinit
