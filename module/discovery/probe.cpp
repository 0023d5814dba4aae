// Which socket runs the module, the agents' buses, and which agents answer.
#include "context/context.h"
#include "context/report.h"
#include "core/codes.h"
#include "discovery/discovery.h"
#include "discovery/hub_registers.h"

namespace linkinit {

namespace {

using namespace hubreg;

// I/O hub 1's bus and the limit it must not exceed for the hub to exist.
constexpr uint32_t kSecondHubBus = 0x160;
constexpr uint32_t kSecondHubLimit = 0x161;

// Each socket keeps the LinkContext address in both link-layer functions.
constexpr uint8_t kContextDev = 2;
constexpr uint8_t kContextFns[] = {0, 4};
constexpr uint32_t kContextAddress = 0x80;

// I/O hub 0's links go straight to the sockets, link 0 to socket 0 and link 1
// to socket 1; with it no socket-to-socket link exists.
constexpr uint32_t kStrapDirect = bit(24);
constexpr uint32_t kStrapLinkToSocket[kSocketCount] = {bit(11), bit(10)};

// Status byte 2 while probing: its sequence names the path taken.
constexpr uint8_t kProbeStarted = 1;
constexpr uint8_t kOneSocket = 2;
constexpr uint8_t kStrapped = 5;
constexpr uint8_t kSocketPair = 6;
constexpr uint8_t kProbeDone = 7;

// Sockets and hubs keep their identification in function 0.
void read_identity(const LinkContext* c, AgentRecord* a, uint8_t dev) {
  const Reg id = agent_reg(a, dev, 0);
  a->device_id = read16(c, id + kDeviceId);
  a->revision = read8(c, id + kRevision);
}

}  // namespace

void identify_local_socket(LinkContext* c) {
  const uint8_t top_bus = host_of(c)->top_bus;
  for (unsigned i = 0; i < kSocketCount; ++i) {
    c->sockets[i].index = uint8_t(i);
    c->sockets[i].bus = uint8_t(top_bus - i);
  }
  AgentRecord* local = socket(c, local_socket_id());
  local->present = 1;
  local->is_local = 1;

  c->hubs[0].bus = kHub0Bus;
  c->hubs[0].index = 0;
  const uint8_t bus = read8(c, kHub0Id + kSecondHubBus);
  const uint8_t limit = read8(c, kHub0Id + kSecondHubLimit);
  AgentRecord& hub1 = c->hubs[1];
  if (bus > limit) {
    hub1.present = 0;
    hub1.bus = 0;
  } else {
    hub1.bus = bus;
    hub1.index = 1;
  }
}

// Written whether or not the socket is there.
void publish_context(LinkContext* c) {
  const uint32_t address = address_of(c);
  for (const AgentRecord& s : c->sockets)
    for (uint8_t fn : kContextFns) write32(c, agent_reg(&s, kContextDev, fn, kContextAddress), address);
}

bool probe_hub(AgentRecord* hub) {
  const LinkContext* c = context_of(hub);
  if (read16(c, agent_reg(hub, kHubDev, kHubIdFn, kVendorId)) == kNoDevice) {
    hub->present = 0;
    return false;
  }
  read_identity(c, hub, kHubDev);
  return true;
}

void probe_agents(LinkContext* c) {
  // I/O hub 0 runs the platform's configuration space; it is not tested.
  AgentRecord& hub0 = c->hubs[0];
  hub0.present = 1;
  read_identity(c, &hub0, kHubDev);

  // The status register is read only for a recorded bus, the hub probed only
  // when the status says it is attached.
  AgentRecord& hub1 = c->hubs[1];
  if (hub1.bus != 0 && (read32(c, kHub0Id + kHubStatus) & kHubStatusSecondHub) && probe_hub(&hub1)) hub1.present = 1;

  set_status_byte2(c, kProbeStarted);

  // A socket's identifier may read 0 as well as all ones when it is absent,
  // and the local socket is no exception.
  unsigned sockets = 0;
  for (AgentRecord& s : c->sockets) {
    const uint16_t v = read16(c, agent_reg(&s, kSocketDev, kSocketFn, kVendorId));
    s.present = v != kNoDevice && v != 0;
    if (s.present) read_identity(c, &s, kSocketDev);
    sockets += s.present;
  }

  uint8_t path;
  if (sockets == 1) {
    c->single_socket_mode = 1;
    path = kOneSocket;
  } else {
    const uint32_t strap = read32(c, kHub0Ctl + kHubStrap);
    if (strap & kStrapDirect) {
      report_progress(c, progress::kStrapTopology);
      for (unsigned i = 0; i < kSocketCount; ++i) {
        if (!(strap & kStrapLinkToSocket[i])) continue;
        if (!c->sockets[i].present) fatal_halt(c, fatal::kStrapMajor, fatal::kStrapSocketMissing);
        hub0.links[i].active = 1;
      }
      c->single_socket_mode = 1;
      path = kStrapped;
    } else {
      c->single_socket_mode = 0;
      path = kSocketPair;
    }
  }
  set_status_byte2(c, path);
  set_status_byte2(c, kProbeDone);
}

}  // namespace linkinit
