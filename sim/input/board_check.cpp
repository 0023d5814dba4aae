/*
 * Fills in host and processor values that a scenario leaves out from its platform description,
 * then warns where the two disagree about which sockets the module will find. Values written in
 * the document win over the platform's, which is why the code keeps asking the document whether a
 * key is present. Disagreements become warnings that name the key to change; only a package shift
 * that leaves no room for the socket number throws. The order matters: top_bus is settled before
 * the bus check, and the cpuid answer before the APIC ID derived from it.
 */
#include "sim/input/board_check.h"

#include <toml++/toml.h>

#include "sim/base/hex.h"
#include "sim/base/toml_read.h"
#include "sim/input/scenario.h"
#include "sim/models/description.h"

namespace sim {

namespace {

// What the module makes of the processor's answers: local_socket_id takes
// bit 0 of the package number above the shift.
unsigned socket_of(const CpuState& cpu) { return ((cpu.apic_id >> 24) >> (cpu.cpuid_b_1[0] & 0x1F)) & 1; }

// Follows the keys from the root and returns null as soon as one is missing or its parent is not a
// table. An empty path would return the document itself.
const toml::node* node_at(const toml::table& doc, std::initializer_list<std::string_view> path) {
  const toml::node* n = &doc;
  for (std::string_view k : path) {
    const toml::table* t = n->as_table();
    if (!t || !(n = t->get(k))) return nullptr;
  }
  return n;
}

// Holds a reference to the source name, so the scenario must outlive this object.
struct Warnings {
  const std::string& source;
  std::vector<std::string> out;

  void add(const toml::node* n, const std::string& key, const std::string& what) {
    std::string msg = source;
    // The line number is added only when it is not zero, giving "source:12: key: text"; without a
    // position the message goes straight from source to key.
    if (n && n->source().begin.line) msg += ":" + std::to_string(n->source().begin.line);
    out.push_back(msg + ": " + key + ": " + what);
  }
};

std::string bus_text(unsigned bus) { return hex0x(bus & 0xFF); }

void check_socket_buses(const toml::table& doc, const PlatformDescription& p, uint8_t top, bool top_given,
                        Warnings& w) {
  const AgentDesc& s0 = p.agents[kSocket0];
  const AgentDesc& s1 = p.agents[kSocket1];
  // The module looks for socket 0 on top_bus and socket 1 one bus below. The cast wraps like an
  // 8-bit bus number: a top_bus of 0 puts socket 1 on 0xFF.
  const uint8_t probed[2] = {top, uint8_t(top - 1)};
  if (top_given) {
    const toml::node* n = node_at(doc, {"host", "top_bus"});
    const bool s0_found = s0.defined && s0.bus == probed[0], s1_found = s1.defined && s1.bus == probed[1];
    // When neither defined socket is where the module looks, top_bus itself is the likely culprit,
    // so one warning covers both and the return skips the checks per socket. A platform without
    // sockets gets no warning here.
    if ((s0.defined || s1.defined) && !s0_found && !s1_found) {
      std::string where;
      for (unsigned i = 0; i < 2; ++i)
        if (p.agents[i].defined)
          where += std::string(where.empty() ? "" : " and ") + "socket " + std::to_string(i) + " on " +
                   bus_text(p.agents[i].bus);
      w.add(n, "host.top_bus",
            bus_text(top) + " matches no socket of the platform (" + where +
                "): the module looks for socket 0 on bus " + bus_text(probed[0]) + " and socket 1 on " +
                bus_text(probed[1]) + ", neither will answer its probe and the call runs with no socket");
      return;
    }
    // Past the return above, at least one socket matches or none is defined, so this loop warns
    // about one socket at most.
    for (unsigned i = 0; i < 2; ++i) {
      const AgentDesc& s = p.agents[i];
      if (!s.defined || s.bus == probed[i]) continue;
      // top_bus found the other socket: this one's own bus is the odd one out.
      const std::string sock = "socket" + std::to_string(i);
      const toml::node* own = node_at(doc, {"platform", sock, "bus"});
      // Points at the socket's own bus key if the document has it, otherwise at host.top_bus.
      w.add(own ? own : n, own ? "platform." + sock + ".bus" : "host.top_bus",
            "the module looks for socket " + std::to_string(i) + " on bus " + bus_text(probed[i]) + " (host.top_bus " +
                bus_text(top) + (i ? " less 1" : "") + "), but [platform." + sock + "] is on bus " + bus_text(s.bus) +
                ": socket " + std::to_string(i) + " will not answer its probe and counts as absent");
    }
    return;
  }
  // top_bus follows socket 0 (or socket 1 alone); the other socket must sit on the bus below.
  if (s0.defined && s1.defined && s1.bus != uint8_t(s0.bus - 1)) {
    std::string key = "platform.socket1.bus";
    const toml::node* n = node_at(doc, {"platform", "socket1", "bus"});
    // Looks for the most useful line to show: socket 1's bus, then socket 0's, then the socket 1
    // table.
    if (!n && (n = node_at(doc, {"platform", "socket0", "bus"}))) key = "platform.socket0.bus";
    if (!n) n = node_at(doc, {"platform", "socket1"});
    w.add(n, key,
          "socket 1 on bus " + bus_text(s1.bus) + " is not on the bus below socket 0's (" + bus_text(s0.bus) +
              "), where the module looks for it: socket 1 will not answer its probe and counts as absent");
  }
}

// Warns when the APIC ID selects a socket that the platform does not define. cpu_given tells
// whether the APIC ID itself came from the [cpu] section and so which section the warning blames;
// on the platform side the key is local_socket, then apic_id, then the table as a whole.
void check_local_socket(const toml::table& doc, const PlatformDescription& p, const CpuState& cpu, bool cpu_given,
                        Warnings& w) {
  const unsigned local = socket_of(cpu);
  if (p.agents[local].defined) return;
  const toml::node* n = nullptr;
  std::string key;
  if (cpu_given) {
    n = node_at(doc, {"cpu", "apic_id"});
    key = "cpu.apic_id";
    if (!n) {
      n = node_at(doc, {"cpu"});
      key = "cpu";
    }
  } else if ((n = node_at(doc, {"platform", "local_socket"}))) {
    key = "platform.local_socket";
  } else if ((n = node_at(doc, {"platform", "apic_id"}))) {
    key = "platform.apic_id";
  } else {
    n = node_at(doc, {"platform"});
    key = "platform";
  }
  w.add(n, key,
        "the processor that runs the module is socket " + std::to_string(local) + ", which the platform does not have" +
            (cpu_given ? " (APIC ID " + hex0x(cpu.apic_id) + ", package shift " +
                             std::to_string(cpu.cpuid_b_1[0] & 0x1F) + ")"
                       : std::string()) +
            ": the module marks it local and then finds it absent");
}

}  // namespace

// Changes the scenario in place and returns the warnings in the order they were found. Without a
// platform there is nothing to compare, and the scenario is left untouched.
std::vector<std::string> reconcile_host_with_platform(const toml::table& doc, Scenario& s) {
  Warnings w{s.source, {}};
  if (!s.platform) return w.out;
  const PlatformDescription& p = *s.platform;
  linkinit::HostBlock& h = s.host();
  if (!node_at(doc, {"host", "ecam_base"})) h.ecam_base = kDefaultEcamBase;
  const bool top_given = node_at(doc, {"host", "top_bus"}) != nullptr;
  if (!top_given) {
    // Picks the top_bus that lets the module find the defined sockets. Socket 1 alone needs its
    // bus plus one, because the module subtracts one again: on 0xFE it gives 0xFF.
    if (p.agents[kSocket0].defined)
      h.top_bus = p.agents[kSocket0].bus;
    else if (p.agents[kSocket1].defined)
      h.top_bus = uint8_t(p.agents[kSocket1].bus + 1);
    else
      h.top_bus = 0xFF;
  }
  check_socket_buses(doc, p, h.top_bus, top_given, w);

  // Processor answers the [cpu] section leaves out come from the platform;
  // the layout check that follows sees them, naming the platform's key. The
  // APIC ID sits above the shift cpuid answers, whichever section gives it.
  const bool cpu_given = node_at(doc, {"cpu"}) != nullptr;
  if (!node_at(doc, {"cpu", "apic_base_msr"})) {
    s.cpu.apic_base_msr = p.apic_base_msr;
    // The key travels with the value, so a later complaint about the address names the platform's
    // entry and not a [cpu] key the document lacks.
    s.apic_base_key = "platform.apic_base_msr";
  }
  // Must come before the APIC ID is derived, which reads the package shift from this answer.
  if (!node_at(doc, {"cpu", "cpuid_b_1"})) s.cpu.cpuid_b_1 = {p.package_shift, 0, 0, 0};
  if (!node_at(doc, {"cpu", "apic_id"})) {
    const uint32_t shift = s.cpu.cpuid_b_1[0] & 0x1F;
    // The socket bit goes to 24 + shift, and a shift of 8 would put it at bit 32, outside the APIC
    // ID. Only a local_socket written in the document is refused here, and only when no platform
    // APIC ID replaces it.
    if (!p.apic_id_given && p.local_socket_given && shift > 7)
      throw InputError(s.source + ": cpu.cpuid_b_1: a package shift of " + std::to_string(shift) +
                       " leaves platform.local_socket no room in the APIC ID's bits 24..31 (at most 7)");
    // Inverse of socket_of: socket 1 with a shift of 4 gives 0x10000000, and shifting that right
    // by 24 and then by 4 yields 1 again.
    s.cpu.apic_id = p.apic_id_given ? p.apic_id : uint32_t(p.local_socket) << (24 + shift);
  }
  // Passes true only if cpu.apic_id itself is written; a [cpu] section without it still gets its
  // APIC ID from the platform, so the platform key is the one to name.
  check_local_socket(doc, p, s.cpu, cpu_given && node_at(doc, {"cpu", "apic_id"}), w);
  // The module takes the local socket from the APIC ID, never from the
  // board: a [cpu] APIC ID of the other socket makes that one local.
  if (const toml::node* id = node_at(doc, {"cpu", "apic_id"}); id && p.local_socket_given) {
    const unsigned local = socket_of(s.cpu);
    // Compares the socket that the written APIC ID decodes to with the one the board names. The
    // APIC ID stays as written; the warning only says which socket results.
    if (local != p.local_socket)
      w.add(id, "cpu.apic_id",
            "APIC ID " + hex0x(s.cpu.apic_id) + " (package shift " + std::to_string(s.cpu.cpuid_b_1[0] & 0x1F) +
                ") is socket " + std::to_string(local) + "'s, but platform.local_socket is " +
                std::to_string(p.local_socket) + ": the module runs as socket " + std::to_string(local));
  }
  return w.out;
}

}  // namespace sim
