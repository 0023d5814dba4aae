#include "tools/linkinit/record.h"

#include <stdexcept>

#include "sim/input/capture.h"
#include "sim/input/host_fields.h"
#include "sim/models/description.h"
#include "sim/names/annotate.h"

namespace tool {

namespace {

constexpr unsigned kDwords = sim::RegisterFile::kFunctionSize / 4;

Json fields_json(const uint8_t* record, std::span<const sim::FieldDesc> fields) {
  Json j = Json::object();
  for (const sim::FieldDesc& f : fields) j[std::string(f.name)] = sim::hex0x(sim::get_field(record, f), 2 * f.width);
  return j;
}

Json pairs_json(const linkinit::ParamPair (&pairs)[3]) {
  Json j = Json::array();
  for (const linkinit::ParamPair& p : pairs) j.push_back({sim::hex0x(p.enable, 2), sim::hex0x(p.value, 2)});
  return j;
}

Json host_json(const sim::Scenario& s) {
  const linkinit::HostBlock& h = s.host();
  Json host = fields_json(s.block.data(), sim::host_fields());
  Json agents = Json::array();
  for (const linkinit::AgentOptions& a : h.agent_options) {
    Json aj = fields_json(reinterpret_cast<const uint8_t*>(&a), sim::agent_fields());
    Json links = Json::array();
    for (const linkinit::LinkOptions& l : a.link_options) {
      Json lj = fields_json(reinterpret_cast<const uint8_t*>(&l), sim::link_fields());
      Json rates = Json::array();
      for (const linkinit::RateOptions& r : l.rate_options) {
        Json rj = fields_json(reinterpret_cast<const uint8_t*>(&r), sim::rate_fields());
        rj["param_x"] = pairs_json(r.param_x);
        rj["param_y"] = pairs_json(r.param_y);
        rj["param_z"] = pairs_json(r.param_z);
        rates.push_back(rj);
      }
      lj["rate"] = rates;
      links.push_back(lj);
    }
    aj["link"] = links;
    agents.push_back(aj);
  }
  host["agent"] = agents;
  return host;
}

Json link_desc_json(const sim::LinkDesc& l, bool hub) {
  Json j{{"wired", l.wired}};
  if (l.wired) j["far"] = sim::end_key(l.far);
  if (!hub) {
    j["min_rate"] = l.min_rate;
    j["max_rate"] = l.max_rate;
    j["rate"] = l.power_on_rate;
  }
  j["features"] = l.features;
  j["cap_code"] = l.cap_code;
  if (hub) {
    const sim::SweepWindow& w = l.sweep;
    j["sweep_window"] = {sim::hex0x(w.window_lo, 2), sim::hex0x(w.window_hi, 2)};
    j["sweep_status"] = sim::hex0x(w.status, 2);
    j["sweep_counts"] = {w.count_a, w.count_b};
    j["sweep_stop"] = w.has_stop ? Json{sim::hex0x(w.stop_lo, 2), sim::hex0x(w.stop_hi, 2)} : Json();
  }
  return j;
}

Json platform_json(const sim::PlatformDescription& p) {
  Json j{{"local_socket", p.local_socket},
         {"package_shift", p.package_shift},
         {"apic_id", sim::hex0x(p.local_apic_id(), 8)},
         {"apic_base_msr", sim::hex0x(p.apic_base_msr, 16)}};
  for (unsigned a = 0; a < sim::kAgents; ++a) {
    const sim::AgentDesc& d = p.agents[a];
    if (!d.defined) {
      j[sim::agent_key(a)] = nullptr;
      continue;
    }
    const bool hub = !sim::is_socket_agent(a);
    Json aj{{"vendor_id", sim::hex0x(d.vendor_id, 4)},
            {"device_id", sim::hex0x(d.device_id, 4)},
            {"revision", sim::hex0x(d.revision, 2)},
            {"bus", sim::hex0x(d.bus, 2)},
            {"node_id", d.node_id}};
    if (hub) {
      aj["rate_field"] = d.rate_field;
      aj["strap"] = sim::hex0x(d.strap, 8);
      aj["second_hub"] =
          d.second_hub_given ? Json{sim::hex0x(d.second_hub_bus, 2), sim::hex0x(d.second_hub_limit, 2)} : Json();
    } else {
      aj["link_field"] = sim::hex0x(d.link_field, 2);
      aj["link_field_source"] = sim::hex0x(d.link_field_source, 2);
    }
    for (unsigned l = 0; l < sim::kLinksPerAgent; ++l) aj["link" + std::to_string(l)] = link_desc_json(d.links[l], hub);
    j[sim::agent_key(a)] = aj;
  }
  return j;
}

std::string reg_key(sim::Bdf bdf, unsigned off) { return sim::bdf_text(bdf) + "+" + sim::hex0x(off, 3).substr(2); }

uint32_t hex_value(const Json& j, const std::string& where) {
  if (!j.is_string()) throw std::runtime_error(where + ": expected a hex string \"0x...\"");
  const std::string s = j.get<std::string>();
  size_t used = 0;
  unsigned long v = 0;
  try {
    v = s.size() > 2 && s.rfind("0x", 0) == 0 ? std::stoul(s.substr(2), &used, 16) : 0;
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used + 2 != s.size() || v > 0xFFFFFFFFul)
    throw std::runtime_error(where + ": expected a hex string \"0x...\" of at most 8 digits, found \"" + s + "\"");
  return uint32_t(v);
}

const Json& member(const Json& j, const char* key, const std::string& where) {
  if (!j.is_object() || !j.contains(key)) throw std::runtime_error(where + ": missing \"" + key + "\"");
  return j.at(key);
}

}  // namespace

RunRecord record_of(const std::string& source, const sim::Scenario& s, const sim::BootReport& r, sim::Caller& caller) {
  RunRecord rec;
  rec.source = source;
  rec.buses = sim::buses_of(s);
  for (const sim::CallReport& c : r.calls) rec.calls.push_back(c.result.trace);
  for (sim::Bdf bdf : caller.machine().regs().functions()) {
    std::vector<uint32_t>& dwords = rec.config[bdf];
    dwords.resize(kDwords);
    for (unsigned i = 0; i < kDwords; ++i) dwords[i] = caller.machine().peek_config(bdf, 4 * i, 4);
  }
  return rec;
}

Json scenario_json(const sim::Scenario& s) {
  Json regs = Json::object();
  for (uint32_t key : s.regs.given()) {
    const sim::Bdf bdf = sim::Bdf(key >> 12);
    const unsigned off = key & 0xFFF;
    regs[reg_key(bdf, off)] = sim::hex0x(s.regs.read32(bdf, off), 8);
  }
  return {{"source", s.source},
          {"address", sim::hex0x(s.address, 8)},
          {"host", host_json(s)},
          {"cpu",
           {{"apic_base_msr", sim::hex0x(s.cpu.apic_base_msr, 16)},
            {"apic_id", sim::hex0x(s.cpu.apic_id, 8)},
            {"cpuid_b_1",
             {sim::hex0x(s.cpu.cpuid_b_1[0], 8), sim::hex0x(s.cpu.cpuid_b_1[1], 8), sim::hex0x(s.cpu.cpuid_b_1[2], 8),
              sim::hex0x(s.cpu.cpuid_b_1[3], 8)}}}},
          {"platform", s.platform ? platform_json(*s.platform) : Json()},
          {"regs", regs}};
}

Json record_json(const RunRecord& rec, const sim::Scenario& s, const std::string& route, Json boot_calls,
                 const std::string& end, const std::string& why) {
  Json doc = json_document("record");
  doc["route"] = route;
  doc["scenario"] = scenario_json(s);
  doc["buses"] = {{"socket", {rec.buses.socket[0], rec.buses.socket[1]}},
                  {"hub", {rec.buses.hub[0], rec.buses.hub[1]}}};
  doc["end"] = end;
  doc["why"] = why;
  doc["calls"] = std::move(boot_calls);
  // Every function the platform has; its dwords that are not zero.
  Json config = Json::object();
  for (const auto& [bdf, dwords] : rec.config) {
    Json fn = Json::object();
    for (unsigned i = 0; i < dwords.size(); ++i)
      if (dwords[i]) fn[sim::hex0x(4 * i, 3)] = sim::hex0x(dwords[i], 8);
    config[sim::bdf_text(bdf)] = fn;
  }
  doc["final_config"] = config;
  return doc;
}

RunRecord record_from_json(const std::string& text, const std::string& path) {
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw std::runtime_error(path + ": not a run record (JSON): " + e.what());
  }
  if (!doc.is_object() || doc.value("command", "") != "record")
    throw std::runtime_error(path + ": not a run record: expected the JSON of `linkinit boot --record`");
  if (doc.value("schema_version", 0) != kJsonSchemaVersion)
    throw std::runtime_error(path + ": schema_version: expected " + std::to_string(kJsonSchemaVersion));
  RunRecord rec;
  rec.source = path;
  const Json& buses = member(doc, "buses", path);
  for (int i = 0; i < 2; ++i) {
    rec.buses.socket[i] = member(buses, "socket", path + ": buses").at(i).get<int>();
    rec.buses.hub[i] = member(buses, "hub", path + ": buses").at(i).get<int>();
  }
  const Json& calls = member(doc, "calls", path);
  for (size_t c = 0; c < calls.size(); ++c) {
    const std::string where = path + ": calls[" + std::to_string(c) + "]";
    const Json& trace = member(calls[c], "trace", where);
    std::vector<sim::Event> events;
    for (size_t i = 0; i < trace.size(); ++i) {
      const std::string at = where + ".trace[" + std::to_string(i) + "].text";
      const Json& line = member(trace[i], "text", at);
      sim::Event e;
      if (!line.is_string() || !sim::parse_event(line.get<std::string>(), e))
        throw std::runtime_error(at + ": expected a trace line");
      events.push_back(e);
    }
    rec.calls.push_back(std::move(events));
  }
  for (const auto& [fn, dwords] : member(doc, "final_config", path).items()) {
    const std::string where = path + ": final_config." + fn;
    sim::Bdf bdf = 0;
    unsigned ignored = 0;
    if (!sim::parse_register_key(fn + "+000", bdf, ignored)) throw std::runtime_error(where + ": expected BB:DD.F");
    std::vector<uint32_t>& out = rec.config[bdf];
    out.assign(kDwords, 0);
    for (const auto& [off, value] : dwords.items()) {
      const uint32_t o = hex_value(Json(off), where + "." + off);
      if (o % 4 || o >= sim::RegisterFile::kFunctionSize)
        throw std::runtime_error(where + "." + off + ": expected a dword offset below 0x1000");
      out[o / 4] = hex_value(value, where + "." + off);
    }
  }
  return rec;
}

}  // namespace tool
