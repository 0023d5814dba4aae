#include "tools/linkinit/json.h"

#include <cstring>

#include "sim/base/text.h"
#include "sim/names/describe.h"
#include "tools/linkinit/version.h"

namespace tool {

std::string hex_string(uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  for (int i = digits - 1; i >= 0; --i) out.push_back(kDigits[(value >> (4 * i)) & 0xF]);
  return out;
}

std::string bdf_string(sim::Bdf bdf) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02x:%02x.%x", sim::bdf_bus(bdf), sim::bdf_dev(bdf), sim::bdf_fn(bdf));
  return buf;
}

Json json_document(const std::string& command) {
  Json doc;
  doc["schema_version"] = kJsonSchemaVersion;
  doc["command"] = command;
  const std::string git = git_describe();
  doc["tool"] = {{"name", "linkinit"}, {"version", project_version()}, {"git", git.empty() ? Json() : Json(git)}};
  const std::string image = default_image_path();
  const std::string sha = image.empty() ? "" : file_sha256(image);
  doc["image"] = image.empty() ? Json() : Json{{"path", image}, {"sha256", sha.empty() ? Json() : Json(sha)}};
  return doc;
}

Json named_code(uint64_t value, int digits, const std::string& name) {
  return {{"value", hex_string(value, digits)}, {"name", name.empty() ? Json() : Json(name)}};
}

Json flag_bits(uint32_t value, int digits, std::span<const FlagName> names) {
  Json set = Json::array();
  uint32_t named = 0;
  for (const FlagName& f : names) {
    named |= f.mask;
    if (value & f.mask) set.push_back({{"mask", hex_string(f.mask, digits)}, {"name", f.name}});
  }
  for (unsigned bit = 0; bit < 32; ++bit)
    if (value & ~named & (1u << bit)) set.push_back({{"mask", hex_string(1u << bit, digits)}, {"name", nullptr}});
  return {{"value", hex_string(value, digits)}, {"set", set}};
}

Json json_event(unsigned call, size_t seq, const sim::Event& e) {
  using sim::Event;
  Json j{{"call", call}, {"seq", seq}};
  switch (e.kind) {
    case Event::kCfgRead:
    case Event::kCfgWrite:
      j["op"] = e.kind == Event::kCfgRead ? "rd" : "wr";
      j["width"] = e.width;
      j["bdf"] = bdf_string(e.bdf);
      j["offset"] = hex_string(e.off, 3);
      j["value"] = hex_string(e.value, e.width / 4);
      break;
    case Event::kOut:
      j["op"] = "out";
      j["width"] = 8;
      j["port"] = hex_string(e.addr, 4);
      j["value"] = hex_string(e.value, 2);
      break;
    case Event::kRdMsr:
    case Event::kWrMsr:
      j["op"] = e.kind == Event::kRdMsr ? "rdmsr" : "wrmsr";
      j["width"] = 64;
      j["msr"] = hex_string(e.addr, 8);
      j["value"] = hex_string(e.value, 16);
      break;
    case Event::kCpuid:
      j["op"] = "cpuid";
      j["leaf"] = hex_string(e.addr, 8);
      j["subleaf"] = hex_string(e.sub, 8);
      j["eax"] = hex_string(uint32_t(e.value), 8);
      j["ebx"] = hex_string(uint32_t(e.value >> 32), 8);
      j["ecx"] = hex_string(uint32_t(e.value2), 8);
      j["edx"] = hex_string(uint32_t(e.value2 >> 32), 8);
      break;
    case Event::kMemRead:
      j["op"] = "mrd";
      j["width"] = 32;
      j["address"] = hex_string(e.addr, 8);
      j["value"] = hex_string(e.value, 8);
      break;
    case Event::kHlt:
      j["op"] = "hlt";
      break;
    case Event::kSpin:
      j["op"] = "spin";
      break;
    case Event::kRet:
      j["op"] = "ret";
      break;
  }
  j["text"] = sim::format_event(e);
  return j;
}

const char* stop_key(sim::Stop stop) { return stop == sim::Stop::kLimit ? "limit" : sim::stop_name(stop); }

Json trace_json(unsigned call, const std::vector<sim::Event>& events) {
  Json out = Json::array();
  for (size_t i = 0; i < events.size(); ++i) out.push_back(json_event(call, i, events[i]));
  return out;
}

Json post_code_json(uint8_t value) {
  std::string name = sim::progress_name(value);
  if (name.empty() && sim::is_fatal_major(value)) name = "fatal: " + sim::fatal_major_name(value);
  return named_code(value, 2, name);
}

Json call_json(unsigned number, const sim::CallResult& r, bool with_trace) {
  const bool ended = r.stop == sim::Stop::kRet || r.stop == sim::Stop::kHlt || r.stop == sim::Stop::kSpin;
  Json j{{"number", number}, {"stop", stop_key(r.stop)}, {"fault", ended ? Json() : Json(r.fault)}};
  Json post = Json::array();
  for (const sim::PortWrite& p : r.ports) post.push_back(post_code_json(p.value));
  j["post"] = post;
  j["accesses"] = r.accesses;
  if (with_trace) j["trace"] = trace_json(number, r.trace);
  return j;
}

Json topology_json(const sim::Topology& t) {
  Json agents = Json::array();
  for (unsigned a = 0; a < linkinit::kAgentCount; ++a) {
    const sim::TopoAgent& ag = t.agents[a];
    Json j{{"name", sim::agent_name(a)}, {"present", ag.present}};
    if (ag.present) {
      j["local"] = ag.is_local;
      j["bus"] = hex_string(ag.bus, 2);
      j["node_id"] = ag.node_id;
      j["device_id"] = hex_string(ag.device_id, 4);
      j["revision"] = hex_string(ag.revision, 2);
      Json links = Json::array();
      for (unsigned l = 0; l < ag.link_count && l < linkinit::kLinksPerAgent; ++l) {
        const sim::TopoLink& k = ag.links[l];
        Json lj{{"link", l}, {"active", k.active}, {"trained", k.trained}, {"marked", k.marked}};
        if (a < 2) lj["rate_code"] = k.cur_rate_code;
        if (k.peer == sim::TopoLink::Peer::kEnd)
          lj["peer"] = {{"agent", sim::agent_name(k.far.agent)}, {"link", k.far.link}};
        else if (k.peer == sim::TopoLink::Peer::kElsewhere)
          lj["peer"] = {{"address", hex_string(k.peer_address, 8)}};
        else
          lj["peer"] = nullptr;
        links.push_back(lj);
      }
      j["links"] = links;
    }
    agents.push_back(j);
  }
  return {{"single_socket_mode", t.single_socket_mode},
          {"caption", t.caption.empty() ? Json() : Json(t.caption)},
          {"agents", agents}};
}

Json json_error(const std::string& command, const std::string& message, int exit_status) {
  Json doc = json_document(command);
  doc["error"] = {{"message", sim::printable(message)}, {"exit_status", exit_status}};
  return doc;
}

bool json_requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

// A file name need not be UTF-8; JSON text must be.
void print_json(std::ostream& os, const Json& doc) {
  os << doc.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace tool
