/*
 * Builds the JSON that commands print under --json and that a run record is made of. json_document
 * makes the common header, callers add their own keys to it, and the smaller builders turn events,
 * calls, codes and topologies into nested values. Register values are written as hex strings, and
 * a missing name or image becomes null instead of being dropped. Text is produced last, in
 * json_text.
 */
#include "tools/linkinit/json.h"

#include "sim/base/text.h"
#include "sim/names/describe.h"
#include "tools/linkinit/version.h"

namespace tool {

Json json_document(const std::string& command) {
  Json doc;
  doc["schema_version"] = kJsonSchemaVersion;
  doc["command"] = command;
  const std::string git = git_describe();
  doc["tool"] = {{"name", "linkinit"}, {"version", project_version()}, {"git", git.empty() ? Json() : Json(git)}};
  const std::string image = default_image_path();
  const std::string sha = image.empty() ? "" : file_sha256(image);
  // The image is null without a default path. A path whose hash comes back empty is kept, with a
  // null sha256.
  doc["image"] = image.empty() ? Json() : Json{{"path", image}, {"sha256", sha.empty() ? Json() : Json(sha)}};
  return doc;
}

Json named_code(uint64_t value, int digits, const std::string& name) {
  return {{"value", sim::hex0x(value, digits)}, {"name", name.empty() ? Json() : Json(name)}};
}

Json flag_bits(uint32_t value, int digits, std::span<const FlagName> names) {
  Json set = Json::array();
  uint32_t named = 0;
  for (const FlagName& f : names) {
    // Masks are collected whether or not they are set, and a mask of several bits counts as set
    // when any one of them is. With the single mask 0x30, value 0x12 lists 0x30 by name and then
    // bit 0x02 with a null name; bit 0x10 is not listed again.
    named |= f.mask;
    if (value & f.mask) set.push_back({{"mask", sim::hex0x(f.mask, digits)}, {"name", f.name}});
  }
  for (unsigned bit = 0; bit < 32; ++bit)
    if (value & ~named & (1u << bit)) set.push_back({{"mask", sim::hex0x(1u << bit, digits)}, {"name", nullptr}});
  return {{"value", sim::hex0x(value, digits)}, {"set", set}};
}

Json json_event(unsigned call, size_t seq, const sim::Event& e) {
  using sim::Event;
  Json j{{"call", call}, {"seq", seq}};
  switch (e.kind) {
    case Event::kCfgRead:
    case Event::kCfgWrite:
      j["op"] = e.kind == Event::kCfgRead ? "rd" : "wr";
      j["width"] = e.width;
      j["bdf"] = sim::bdf_text(e.bdf);
      j["offset"] = sim::hex0x(e.off, 3);
      j["value"] = sim::hex0x(e.value, e.width / 4);
      break;
    case Event::kOut:
      j["op"] = "out";
      j["width"] = 8;
      j["port"] = sim::hex0x(e.addr, 4);
      j["value"] = sim::hex0x(e.value, 2);
      break;
    case Event::kRdMsr:
    case Event::kWrMsr:
      j["op"] = e.kind == Event::kRdMsr ? "rdmsr" : "wrmsr";
      j["width"] = 64;
      j["msr"] = sim::hex0x(e.addr, 8);
      j["value"] = sim::hex0x(e.value, 16);
      break;
    case Event::kCpuid:
      j["op"] = "cpuid";
      j["leaf"] = sim::hex0x(e.addr, 8);
      j["subleaf"] = sim::hex0x(e.sub, 8);
      // value carries EAX in its low half and EBX in its high half; value2 holds ECX and EDX the
      // same way.
      j["eax"] = sim::hex0x(uint32_t(e.value), 8);
      j["ebx"] = sim::hex0x(uint32_t(e.value >> 32), 8);
      j["ecx"] = sim::hex0x(uint32_t(e.value2), 8);
      j["edx"] = sim::hex0x(uint32_t(e.value2 >> 32), 8);
      break;
    case Event::kMemRead:
      j["op"] = "mrd";
      j["width"] = 32;
      j["address"] = sim::hex0x(e.addr, 8);
      j["value"] = sim::hex0x(e.value, 8);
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
  // record_from_json rebuilds the event from this line alone, so the text must stay in a form that
  // parse_event reads.
  j["text"] = sim::format_event(e);
  return j;
}

const char* stop_key(sim::Stop stop) { return stop == sim::Stop::kLimit ? "limit" : sim::stop_name(stop); }

Json trace_json(unsigned call, const std::vector<sim::Event>& events) {
  Json out = Json::array();
  // seq is the index in the vector, so events must begin with the call's first event; a cut at the
  // end changes no numbers.
  for (size_t i = 0; i < events.size(); ++i) out.push_back(json_event(call, i, events[i]));
  return out;
}

Json post_code_json(uint8_t value) {
  std::string name = sim::progress_name(value);
  // The progress name wins. The fatal major is tried only for a byte without one, and a byte with
  // neither gets a null name.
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
    // An absent agent has just its name and present, so a reader must test present before using
    // the other keys.
    if (ag.present) {
      j["local"] = ag.is_local;
      j["bus"] = sim::hex0x(ag.bus, 2);
      j["node_id"] = ag.node_id;
      j["device_id"] = sim::hex0x(ag.device_id, 4);
      j["revision"] = sim::hex0x(ag.revision, 2);
      Json links = Json::array();
      for (unsigned l = 0; l < ag.link_count && l < linkinit::kLinksPerAgent; ++l) {
        const sim::TopoLink& k = ag.links[l];
        Json lj{{"link", l}, {"active", k.active}, {"trained", k.trained}, {"marked", k.marked}};
        if (a < 2) lj["rate_code"] = k.cur_rate_code;
        if (k.peer == sim::TopoLink::Peer::kEnd)
          lj["peer"] = {{"agent", sim::agent_name(k.far.agent)}, {"link", k.far.link}};
        else if (k.peer == sim::TopoLink::Peer::kElsewhere)
          lj["peer"] = {{"address", sim::hex0x(k.peer_address, 8)}};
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

bool json_asked(const CLI::App& app) {
  // Walks down to the innermost subcommand that was read; with none, app itself is asked. An
  // option the command does not define comes back null and counts as not given.
  const CLI::App* cmd = &app;
  while (!cmd->get_subcommands().empty()) cmd = cmd->get_subcommands().front();
  const CLI::Option* json = cmd->get_option_no_throw("--json");
  return json && json->count() > 0;
}

// A file name need not be UTF-8; JSON text must be.
std::string json_text(const Json& doc, int indent) {
  // The library's default error handler would throw on bad UTF-8. A negative indent puts the whole
  // document on one line.
  return doc.dump(indent, ' ', false, Json::error_handler_t::replace) + "\n";
}

void print_json(std::ostream& os, const Json& doc) { os << json_text(doc, 2); }

Json warnings_json(const std::vector<std::string>& warnings) {
  Json out = Json::array();
  for (const std::string& w : warnings) out.push_back(sim::printable(w));
  return out;
}

}  // namespace tool
