/*
 * Turns a finished boot into a run record and reads such a record back. record_of gathers the
 * traces and the final config space from the caller's machine, and record_json writes them after
 * the common header, together with the scenario that led to them. record_from_json checks the kind
 * and schema version first, then rebuilds buses, traces and config space; it does not read the
 * scenario, end or why. The two sides must change together: zero dwords are dropped on writing and
 * filled in again on reading, and events travel as their trace text.
 */
#include "tools/linkinit/record.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "sim/base/text.h"

#include "sim/input/capture.h"
#include "sim/input/host_fields.h"
#include "sim/models/description.h"
#include "sim/names/annotate.h"

namespace tool {

namespace {

constexpr unsigned kDwords = sim::RegisterFile::kFunctionSize / 4;

Json fields_json(const uint8_t* record, std::span<const sim::FieldDesc> fields) {
  Json j = Json::object();
  // Field widths are in bytes, at two hex digits each, so a 2-byte field shows four digits. record
  // must point at the start of the structure that fields describes.
  for (const sim::FieldDesc& f : fields) j[std::string(f.name)] = sim::hex0x(sim::get_field(record, f), 2 * f.width);
  return j;
}

// Taking the array by reference keeps its length in the type, which the range loop needs. A pair
// becomes a two-element array, enable first.
Json pairs_json(const linkinit::ParamPair (&pairs)[3]) {
  Json j = Json::array();
  for (const linkinit::ParamPair& p : pairs) j.push_back({sim::hex0x(p.enable, 2), sim::hex0x(p.value, 2)});
  return j;
}

Json host_json(const sim::Scenario& s) {
  const linkinit::HostBlock& h = s.host();
  Json host = fields_json(s.block.data(), sim::host_fields());
  Json agents = Json::array();
  // The scalar fields of each level come from its own descriptor table, read from the start of
  // that level's structure; the nested arrays are then added by hand as agent, link and rate.
  // Array position is the only index a reader gets, so no element may be skipped.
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
  // The keys depend on the kind of agent: rates are written for socket links, sweep results for
  // hub links.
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
    // An undefined agent keeps its key with a null value, which tells it apart from one that was
    // left out by mistake.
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

// Bus 0, device 0x14, function 1 at offset 0x9C gives "00:14.1+09c"; substr drops the "0x" that
// hex0x puts in front.
std::string reg_key(sim::Bdf bdf, unsigned off) { return sim::bdf_text(bdf) + "+" + sim::hex0x(off, 3).substr(2); }

// A value of the record as a message quotes it: bounded, and readable
// whatever bytes its strings hold.
std::string shown(const Json& j) { return sim::bounded(j.dump(-1, ' ', false, Json::error_handler_t::replace)); }

// "0x" and one to eight hex digits, nothing else: no sign, space or second
// prefix, which a library conversion would let through.
uint32_t hex_value(const Json& j, const std::string& where) {
  // The lambda runs only for a string, because get_ref throws on any other type.
  const bool ok = j.is_string() && [&] {
    const std::string& s = j.get_ref<const std::string&>();
    // Eight digits at most means the value fits 32 bits, so the conversion below cannot overflow.
    // The cast to uint8_t is needed because isxdigit is undefined for negative char values.
    return s.size() > 2 && s.size() <= 10 && s.compare(0, 2, "0x") == 0 &&
           std::all_of(s.begin() + 2, s.end(), [](char c) { return std::isxdigit(uint8_t(c)) != 0; });
  }();
  if (!ok) throw std::runtime_error(where + ": expected a hex string \"0x...\" of 1 to 8 digits, found " + shown(j));
  return uint32_t(std::stoul(j.get_ref<const std::string&>().substr(2), nullptr, 16));
}

// A bus from 0 to 255, or -1 for an agent the platform does not have. The
// JSON library's own conversion of a floating-point number too large for
// the type is undefined: only whole numbers are converted.
int bus_number(const Json& j, const std::string& where) {
  // The parser stores non-negative whole numbers as unsigned. 18446744073709551615 would turn into
  // -1 as int64_t and pass for "no agent", so unsigned values are compared a second time in their
  // own type. A value such as 3.0 is floating point and is refused.
  const bool ok = j.is_number_integer() && j.get<int64_t>() >= -1 && j.get<int64_t>() <= 0xFF &&
                  !(j.is_number_unsigned() && j.get<uint64_t>() > 0xFF);
  if (!ok) throw std::runtime_error(where + ": expected a bus from 0 to 255, or -1 for none, found " + shown(j));
  return int(j.get<int64_t>());
}

const Json& object_of(const Json& j, const std::string& where) {
  if (!j.is_object()) throw std::runtime_error(where + ": expected an object, found " + shown(j));
  return j;
}

const Json& array_of(const Json& j, const std::string& where) {
  if (!j.is_array()) throw std::runtime_error(where + ": expected an array, found " + shown(j));
  return j;
}

// where names the object searched, not the key. The result refers into j, so the document must
// stay alive and unchanged while it is used.
const Json& member(const Json& j, const char* key, const std::string& where) {
  object_of(j, where);
  if (!j.contains(key)) throw std::runtime_error(where + ": missing \"" + key + "\"");
  return j.at(key);
}

// The parser's own words without its exception's prefix, after the
// record's file and the line and column where it stopped.
std::string parse_failure(const std::string& text, const std::string& path, const Json::parse_error& e) {
  const size_t at = std::min<size_t>(e.byte ? e.byte - 1 : 0, text.size());
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((uint8_t(text[i]) & 0xC0) != 0x80) {
      // UTF-8 continuation bytes (binary 10xxxxxx) are not counted, so a character of several
      // bytes takes one column.
      ++column;
    }
  }
  std::string what = e.what();
  // The search starts at "parse error" to pass over the bracketed exception name. If either text
  // is not found, the message is kept whole.
  if (const size_t colon = what.find(": ", what.find("parse error")); colon != std::string::npos)
    what.erase(0, colon + 2);
  return path + ": not a run record (JSON): line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": " + sim::bounded(what, 2 * sim::kQuotedChars);
}

}  // namespace

// Must be called after the boot, while its caller still has the machine: the config space is read
// as it stands now, but the traces come from the report.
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
    // A key holds the function above bit 12 and the offset in the low 12 bits: 0xA109C splits into
    // function 0xA1 and offset 0x09C.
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

// boot_calls must be an array of calls that include their trace, as call_json gives with
// with_trace set, or record_from_json will refuse the record.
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
    // A function whose dwords are all zero still gets an empty object, so reading the record back
    // restores the function itself.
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
    throw std::runtime_error(parse_failure(text, path, e));
  }
  const auto command = doc.is_object() ? doc.find("command") : doc.end();
  // The kind is tested before the version, so another command's document is reported as no run
  // record, whatever its version. The iterator is dereferenced only after the test against end.
  if (!doc.is_object() || command == doc.end() || *command != "record")
    throw std::runtime_error(path + ": not a run record: expected the JSON of `linkinit boot --record`");
  const auto version = doc.find("schema_version");
  if (version == doc.end() || *version != kJsonSchemaVersion)
    throw std::runtime_error(path + ": schema_version: expected " + std::to_string(kJsonSchemaVersion) + ", found " +
                             (version == doc.end() ? std::string("none") : shown(*version)));
  RunRecord rec;
  rec.source = path;
  const Json& buses = member(doc, "buses", path + ": buses");
  for (const char* kind : {"socket", "hub"}) {
    const std::string where = path + ": buses." + kind;
    const Json& pair = array_of(member(buses, kind, path + ": buses"), where);
    if (pair.size() != 2) throw std::runtime_error(where + ": expected two buses, found " + shown(pair));
    // The first letter of kind selects the array to fill, so a further kind in the list above
    // would need its own case here.
    for (size_t i = 0; i < 2; ++i)
      (kind[0] == 's' ? rec.buses.socket : rec.buses.hub)[i] =
          bus_number(pair[i], where + "[" + std::to_string(i) + "]");
  }
  const Json& calls = array_of(member(doc, "calls", path), path + ": calls");
  for (size_t c = 0; c < calls.size(); ++c) {
    const std::string where = path + ": calls[" + std::to_string(c) + "]";
    const Json& trace = array_of(member(calls[c], "trace", where), where + ".trace");
    std::vector<sim::Event> events;
    for (size_t i = 0; i < trace.size(); ++i) {
      const std::string at = where + ".trace[" + std::to_string(i) + "].text";
      const Json& line = member(trace[i], "text", where + ".trace[" + std::to_string(i) + "]");
      sim::Event e;
      if (!line.is_string() || !sim::parse_event(line.get<std::string>(), e))
        throw std::runtime_error(at + ": expected a trace line");
      events.push_back(e);
    }
    rec.calls.push_back(std::move(events));
  }
  const Json& config = object_of(member(doc, "final_config", path), path + ": final_config");
  for (const auto& [fn, dwords] : config.items()) {
    const std::string where = path + ": final_config." + sim::bounded(fn);
    sim::Bdf bdf = 0;
    unsigned ignored = 0;
    // BB:DD.F is exactly 7 characters. Adding a zero offset lets the register key parser check the
    // function's name, and the offset it returns is not used.
    if (fn.size() != 7 || !sim::parse_register_key(fn + "+000", bdf, ignored))
      throw std::runtime_error(where + ": expected BB:DD.F");
    std::vector<uint32_t>& out = rec.config[bdf];
    // Starts from zeros because record_json leaves out zero dwords.
    out.assign(kDwords, 0);
    for (const auto& [off, value] : object_of(dwords, where).items()) {
      const std::string at = where + "." + sim::bounded(off);
      const uint32_t o = hex_value(Json(off), at);
      // Both tests protect the index below. Offset 0x9C goes to dword 39, 0x9E is refused as
      // unaligned, and anything below kFunctionSize stays under kDwords after the division.
      if (o % 4 || o >= sim::RegisterFile::kFunctionSize)
        throw std::runtime_error(at + ": expected a dword offset below 0x1000");
      out[o / 4] = hex_value(value, at);
    }
  }
  return rec;
}

}  // namespace tool
