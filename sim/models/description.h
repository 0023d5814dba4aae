// What a [platform] section describes: which sockets and I/O hubs exist,
// their identity and buses, how their link ends are wired, what the links
// support and how the far end of a swept link answers.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// Agents in the module's order: socket 0, socket 1, I/O hub 0, I/O hub 1.
constexpr unsigned kSocket0 = 0, kSocket1 = 1, kHub0 = 2, kHub1 = 3;
constexpr unsigned kAgents = 4, kLinksPerAgent = 2;
constexpr bool is_socket_agent(unsigned agent) { return agent < kHub0; }

struct EndRef {
  uint8_t agent = 0;
  uint8_t link = 0;
  bool operator==(const EndRef&) const = default;
};

std::string agent_key(unsigned agent);  // "socket0", "hub1"
std::string end_key(EndRef e);          // "socket0.link1"

// How a hub link end reports the setting of its far end's swept field
// (bits 16..23 of the far end's parameter register Z).
struct SweepWindow {
  uint8_t window_lo = 0x80, window_hi = 0xB0;  // reports `status` for values in here
  uint8_t status = 0x50;                       // 0x30 or 0x50
  uint32_t count_a = 0, count_b = 0;           // count registers inside the window
  bool has_stop = false;
  uint8_t stop_lo = 0, stop_hi = 0;  // reports 0x40 for values in here
};

struct LinkDesc {
  bool wired = false;
  EndRef far;
  // Socket links: rate codes of register 0x50 (block A).
  uint8_t min_rate = 18, max_rate = 24;
  uint8_t power_on_rate = 18;  // the rate the link comes up at before any target is set
  // Capability register (0x68 socket, 0x828 hub): bits 12..14 and 8..10.
  uint8_t features = 0;
  uint8_t cap_code = 0;
  SweepWindow sweep;  // hub links only
};

struct AgentDesc {
  bool defined = false;
  uint16_t vendor_id = 0x7A7A;
  uint16_t device_id = 0;
  uint8_t revision = 0;
  uint8_t bus = 0;
  uint8_t node_id = 0;
  // Sockets: register 0xC0 of device 0, function 0.
  uint8_t link_field = 0;         // bits 8..14; 0: never set
  uint8_t link_field_source = 0;  // bits 0..6, what the module copies into the field
  // I/O hubs, device 20.
  uint8_t rate_field = 0;  // function 2, 0xD0 bits 0..1 at power-on
  uint32_t strap = 0;      // function 2, 0xD4
  bool second_hub_given = false;
  uint8_t second_hub_bus = 0, second_hub_limit = 0;  // hub 0, function 0, 0x160 and 0x161
  LinkDesc links[kLinksPerAgent];
};

struct PlatformDescription {
  std::string source;  // the scenario file, for messages
  AgentDesc agents[kAgents];
  // The processor that runs the module.
  uint8_t local_socket = 0;
  bool local_socket_given = false;
  uint8_t package_shift = 1;  // cpuid leaf 0xB, sub-leaf 1, EAX bits 0..4
  bool apic_id_given = false;
  uint32_t apic_id = 0;
  uint64_t apic_base_msr = 0xFEE00900;

  const LinkDesc& link(EndRef e) const { return agents[e.agent].links[e.link]; }
  // The local APIC ID register: the package number in bits 24..31 above the shift.
  uint32_t local_apic_id() const { return apic_id_given ? apic_id : uint32_t(local_socket) << (24 + package_shift); }
};

}  // namespace sim
