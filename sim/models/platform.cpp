/*
 * Turns the [platform] table of a scenario into a PlatformDescription and lays chip models built
 * from it over a machine. parse_platform() starts from defaults, lets fill_agent() and fill_link()
 * overwrite them key by key, then checks the rules that span several keys. The wires come last,
 * because fill_wires() accepts link ends of agents already marked as defined and no others. A bad
 * value or an unknown key is reported through Where, which carries the path of the key being read.
 */
#include "sim/models/platform.h"

#include <toml++/toml.h>

#include "sim/base/hex.h"
#include "sim/base/text.h"
#include "sim/base/toml_read.h"
#include "sim/models/chips.h"
#include "sim/models/description.h"

namespace sim {

std::string agent_key(unsigned agent) {
  return (is_socket_agent(agent) ? "socket" : "hub") + std::to_string(is_socket_agent(agent) ? agent : agent - kHub0);
}

std::string end_key(EndRef e) { return agent_key(e.agent) + ".link" + std::to_string(e.link); }

namespace {

// [a, b] of bytes, a not above b unless `ordered` is false.
void byte_pair(const toml::node& n, const Where& w, uint8_t& a, uint8_t& b, bool ordered, const char* what) {
  // The code below indexes the array without a check, so it needs both this test and the early end
  // that fail() makes by throwing.
  const auto* arr = n.as_array();
  if (!arr || arr->size() != 2) w.fail(&n, std::string("expected [") + what + "], two integers");
  a = uint8_t(integer_up_to((*arr)[0], w, 0xFF));
  b = uint8_t(integer_up_to((*arr)[1], w, 0xFF));
  if (ordered && a > b) w.fail(&n, std::string("expected [") + what + "] with the first not above the second");
}

// "socket0.link1" and the like.
bool parse_end(std::string_view s, EndRef& e) {
  // The tail ".link" and one digit make 6 characters, so the length test forces a full match:
  // "hub1.link0" is 4 + 6 long and gives agent 3, link 0, while "hub1.link10" is refused. e is
  // left alone when nothing matches.
  for (unsigned a = 0; a < kAgents; ++a) {
    const std::string agent = agent_key(a);
    if (s.size() == agent.size() + 6 && s.substr(0, agent.size()) == agent && s.substr(agent.size(), 5) == ".link" &&
        (s.back() == '0' || s.back() == '1')) {
      e = EndRef{uint8_t(a), uint8_t(s.back() - '0')};
      return true;
    }
  }
  return false;
}

constexpr const char* kEndForm = "a link end such as \"socket0.link0\" or \"hub1.link1\"";

void fill_link(const toml::table& t, const Where& w, bool socket, LinkDesc& l) {
  bool rate_given = false;
  for (auto&& [k, v] : t) {
    const Where wk = w.at(k.str());
    const std::string_view key = k.str();
    if (key == "features") {
      l.features = uint8_t(integer_up_to(v, wk, 7, "bit 0 feature 1, bit 2 feature 2"));
    } else if (key == "cap_code") {
      l.cap_code = uint8_t(integer_up_to(v, wk, 7));
    } else if (socket && key == "min_rate") {
      l.min_rate = uint8_t(integer_up_to(v, wk, 0x7F, "a 7-bit rate code"));
    } else if (socket && key == "max_rate") {
      l.max_rate = uint8_t(integer_up_to(v, wk, 0x7F, "a 7-bit rate code"));
    } else if (socket && key == "rate") {
      l.power_on_rate = uint8_t(integer_up_to(v, wk, 0x7F, "a 7-bit rate code"));
      rate_given = true;
    } else if (!socket && key == "sweep_window") {
      byte_pair(v, wk, l.sweep.window_lo, l.sweep.window_hi, true, "lowest, highest");
    } else if (!socket && key == "sweep_status") {
      const uint64_t s = integer_up_to(v, wk, 0xFF);
      if (s != 0x30 && s != 0x50) wk.fail(&v, "expected 0x30 or 0x50");
      l.sweep.status = uint8_t(s);
    } else if (!socket && key == "sweep_counts") {
      const auto* arr = v.as_array();
      if (!arr || arr->size() != 2) wk.fail(&v, "expected [count_a, count_b], two integers");
      l.sweep.count_a = uint32_t(integer_up_to((*arr)[0], wk, 0xFFFFFFFF));
      l.sweep.count_b = uint32_t(integer_up_to((*arr)[1], wk, 0xFFFFFFFF));
    } else if (!socket && key == "sweep_stop") {
      byte_pair(v, wk, l.sweep.stop_lo, l.sweep.stop_hi, true, "lowest, highest");
      l.sweep.has_stop = true;
    } else {
      unknown_key(v, wk,
                  socket ? "one of min_rate, max_rate, rate, features, cap_code"
                         : "one of features, cap_code, sweep_window, sweep_status, sweep_counts, sweep_stop");
    }
  }
  // Checked after the loop, so one bound given alone is held against the other's default: min_rate
  // = 30 by itself fails, as max_rate is still 24.
  if (socket && l.min_rate > l.max_rate)
    w.fail(&t, "min_rate " + std::to_string(l.min_rate) + " is above max_rate " + std::to_string(l.max_rate));
  // Without a rate key the link comes up at its lowest rate, so min_rate = 20 alone gives 20 and
  // not the 18 that LinkDesc starts with.
  if (socket && !rate_given) l.power_on_rate = l.min_rate;
}

void fill_agent(const toml::table& t, const Where& w, unsigned agent, AgentDesc& a) {
  const bool socket = is_socket_agent(agent);
  bool field_given = false;
  for (auto&& [k, v] : t) {
    const Where wk = w.at(k.str());
    const std::string_view key = k.str();
    if (key == "vendor_id") {
      a.vendor_id = uint16_t(integer_up_to(v, wk, 0xFFFF));
    } else if (key == "device_id") {
      a.device_id = uint16_t(integer_up_to(v, wk, 0xFFFF));
    } else if (key == "revision") {
      a.revision = uint8_t(integer_up_to(v, wk, 0xFF));
    } else if (key == "bus" && agent != kHub0) {
      a.bus = uint8_t(integer_up_to(v, wk, 0xFF));
    } else if (key == "node_id") {
      a.node_id = uint8_t(integer_up_to(v, wk, socket ? 0xFF : 0x3F, socket ? "8 bits" : "6 bits"));
    } else if (key == "link0" || key == "link1") {
      fill_link(table(v, wk), wk, socket, a.links[key.back() - '0']);
    } else if (socket && key == "link_field") {
      a.link_field = uint8_t(integer_up_to(v, wk, 0x7F, "register 0xC0 bits 8..14; 0: never set"));
      field_given = true;
    } else if (socket && key == "link_field_source") {
      a.link_field_source = uint8_t(integer_up_to(v, wk, 0x7F, "register 0xC0 bits 0..6"));
    } else if (!socket && key == "rate_field") {
      a.rate_field = uint8_t(integer_up_to(v, wk, 3, "0: code 18, 1: 22, 2: 24, 3: none"));
    } else if (!socket && key == "strap") {
      a.strap = uint32_t(integer_up_to(v, wk, 0xFFFFFFFF));
    } else if (agent == kHub0 && key == "second_hub") {
      byte_pair(v, wk, a.second_hub_bus, a.second_hub_limit, false, "bus, limit");
      a.second_hub_given = true;
    } else if (agent == kHub0 && key == "bus") {
      // The bus key of I/O hub 0 is kept out of the earlier branch and ends here, which gives a
      // reason instead of an unknown key.
      wk.fail(&v, "I/O hub 0 is always on bus 0");
    } else {
      unknown_key(
          v, wk,
          socket ? "one of vendor_id, device_id, revision, bus, node_id, link_field, link_field_source, link0, link1"
          : agent == kHub0
              ? "one of vendor_id, device_id, revision, node_id, rate_field, strap, second_hub, link0, link1"
              : "one of vendor_id, device_id, revision, bus, node_id, rate_field, strap, link0, link1");
    }
  }
  // The flag decides and not the value, because an explicit link_field = 0 means never set and has
  // to survive. A socket with neither key gets 0x0A in both fields, from set_defaults().
  if (socket && !field_given) a.link_field = a.link_field_source;
}

// Each wire is written once and stored at both ends, so the far end of an end's far end is the end
// itself. Listing the same wire again from its other side fails as already wired.
void fill_wires(const toml::table& t, const Where& w, PlatformDescription& p) {
  for (auto&& [k, v] : t) {
    const Where wk = w.at("\"" + std::string(k.str()) + "\"");
    EndRef a, b;
    if (!parse_end(k.str(), a)) wk.fail(&v, std::string("expected ") + kEndForm + " as the key");
    const auto* s = v.as_string();
    if (!s) wk.fail(&v, std::string("expected ") + kEndForm + ", found " + type_phrase(v));
    if (!parse_end(s->get(), b))
      wk.fail(&v, std::string("expected ") + kEndForm + ", found \"" + bounded(s->get()) + "\"");
    if (a == b) wk.fail(&v, "a link end cannot be wired to itself");
    if (a.agent == b.agent) wk.fail(&v, "both ends belong to " + agent_key(a.agent));
    for (const EndRef e : {a, b}) {
      if (!p.agents[e.agent].defined)
        wk.fail(&v, end_key(e) + " belongs to " + agent_key(e.agent) + ", which the platform does not have");
      if (p.link(e).wired) wk.fail(&v, end_key(e) + " is already wired to " + end_key(p.link(e).far));
    }
    p.agents[a.agent].links[a.link].wired = true;
    p.agents[a.agent].links[a.link].far = b;
    p.agents[b.agent].links[b.link].wired = true;
    p.agents[b.agent].links[b.link].far = a;
  }
}

// Fills in all four agents but leaves `defined` false, which is set when the agent's own table
// turns up. The buses come out as 0xFF and 0xFE for the sockets, 0 and 0x80 for the hubs, and the
// node ids as 1, 2, 4 and 5, so no two agents clash by default.
void set_defaults(PlatformDescription& p) {
  for (unsigned a = 0; a < kAgents; ++a) {
    AgentDesc& ag = p.agents[a];
    if (is_socket_agent(a)) {
      ag.device_id = 0x2C52;
      ag.revision = 0x05;
      ag.bus = uint8_t(0xFF - a);
      ag.node_id = uint8_t(1 + a);
      ag.link_field_source = 0x0A;
    } else {
      ag.device_id = 0x3C20;
      ag.revision = 0x13;
      ag.bus = a == kHub0 ? 0 : 0x80;
      ag.node_id = uint8_t(4 + a - kHub0);
    }
  }
}

}  // namespace

std::shared_ptr<const PlatformDescription> parse_platform(const toml::table& section, const std::string& source) {
  auto p = std::make_shared<PlatformDescription>();
  p->source = source;
  set_defaults(*p);
  const Where w{source, "platform"};
  // Held back until all agents are read, so a wire does not depend on where its table stands among
  // the keys.
  const toml::node* wires = nullptr;
  for (auto&& [k, v] : section) {
    const Where wk = w.at(k.str());
    const std::string_view key = k.str();
    unsigned agent = kAgents;
    for (unsigned a = 0; a < kAgents; ++a)
      if (key == agent_key(a)) agent = a;
    if (agent < kAgents) {
      p->agents[agent].defined = true;
      fill_agent(table(v, wk), wk, agent, p->agents[agent]);
    } else if (key == "wires") {
      wires = &v;
    } else if (key == "local_socket") {
      p->local_socket = uint8_t(integer_up_to(v, wk, 1));
      p->local_socket_given = true;
    } else if (key == "package_shift") {
      p->package_shift = uint8_t(integer_up_to(v, wk, 31, "cpuid leaf 0xB.1 EAX bits 0..4"));
    } else if (key == "apic_id") {
      p->apic_id = uint32_t(integer_up_to(v, wk, 0xFFFFFFFF));
      p->apic_id_given = true;
    } else if (key == "apic_base_msr") {
      p->apic_base_msr = integer_up_to(v, wk, ~uint64_t(0));
    } else {
      unknown_key(v, wk,
                  "one of socket0, socket1, hub0, hub1, wires, local_socket, package_shift, apic_id, apic_base_msr");
    }
  }
  // local_apic_id() ignores local_socket once apic_id is given, so accepting both would drop one
  // without a word.
  if (p->apic_id_given && p->local_socket_given)
    w.at("apic_id").fail(section.get("apic_id"), "give either local_socket or apic_id, not both");
  // local_apic_id() shifts the socket number left by 24 + package_shift: 7 puts socket 1 at bit
  // 31, and 8 would shift a 32-bit value by its full width, which is undefined. A given apic_id
  // skips that shift, so there the full range up to 31 is accepted.
  if (!p->apic_id_given && p->package_shift > 7)
    w.at("package_shift")
        .fail(section.get("package_shift"),
              "with local_socket the shift must be at most 7, so the package number stays in bits 24..31");
  if (!p->agents[kHub0].defined)
    w.fail(&section, "the platform needs I/O hub 0 ([platform.hub0]), which every call reads");
  // Agents the platform lacks do not count. A default can still clash with a given bus: socket0
  // with bus = 0xFE meets socket 1's default when both are defined.
  for (unsigned a = 0; a < kAgents; ++a)
    for (unsigned b = a + 1; b < kAgents; ++b)
      if (p->agents[a].defined && p->agents[b].defined && p->agents[a].bus == p->agents[b].bus)
        w.at(agent_key(b))
            .fail(section.get(agent_key(b)), "on bus " + hex0x(p->agents[b].bus) + ", the bus of " + agent_key(a));
  if (wires) fill_wires(table(*wires, w.at("wires")), w.at("wires"), *p);
  return p;
}

void install_platform(Machine& m, const PlatformDescription& desc, const RegisterFile& overrides) {
  m.set_model(std::make_unique<ChipModels>(desc, m, overrides.given()));
}

// dynamic_cast turns a null pointer into null, so a machine with no model and one with another
// kind of model give the same answer.
ChipModels* chip_models(Machine& m) { return dynamic_cast<ChipModels*>(m.model()); }

}  // namespace sim
