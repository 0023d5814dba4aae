/*
 * Parses the filter options, decides which trace events to show and where a run stops, and prints
 * the result as text or JSON. Patterns stay as strings in TraceFilter: the option checks validate
 * them with parse_device and parse_reg, and keep parses them again with the same functions for
 * each event. Printing goes through keep but adds the last event itself, since keep sees one event
 * without its position. Stops are found separately by stop_in and do not depend on the filters.
 */
#include "tools/linkinit/trace_filter.h"

#include <algorithm>

#include "sim/base/hex.h"
#include "sim/input/scenario.h"
#include "sim/names/describe.h"

namespace tool {

namespace {

// The words --only accepts. They must match what op_class returns, or an accepted word would
// select nothing.
constexpr const char* kOps[] = {"rd", "wr", "out", "msr", "cpuid", "mrd"};

// Reads one or two hex digits, or * as -1. "1f" gives 1 * 16 + 15 = 31. The value is stored before
// the range test, so out means nothing when the result is false.
bool hex_field(const std::string& text, unsigned max, int& out) {
  if (text == "*") {
    out = -1;
    return true;
  }
  if (text.empty() || text.size() > 2) return false;
  unsigned v = 0;
  for (char c : text) {
    const int d = std::isdigit(uint8_t(c)) ? c - '0' : std::isxdigit(uint8_t(c)) ? std::tolower(c) - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + unsigned(d);
  }
  out = int(v);
  return v <= max;
}

bool parse_device(const std::string& text, DevicePattern& p) {
  // The dot is looked for after the colon: "ff:02.*" has them at 2 and 5, which gives bus 0xff,
  // device 2 and any function.
  const size_t colon = text.find(':'), dot = text.find('.', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || dot == std::string::npos) return false;
  // The limits are those of PCI: 8 bits of bus, 5 of device, 3 of function. A failure part way
  // leaves p partly filled.
  return hex_field(text.substr(0, colon), 0xFF, p.bus) &&
         hex_field(text.substr(colon + 1, dot - colon - 1), 0x1F, p.dev) && hex_field(text.substr(dot + 1), 7, p.fn);
}

// BB:DD.F+OOO, the function part as --device takes it.
bool parse_reg(const std::string& text, DevicePattern& p, unsigned& off) {
  const size_t plus = text.find('+');
  if (plus == std::string::npos || !parse_device(text.substr(0, plus), p)) return false;
  const std::string o = text.substr(plus + 1);
  // Three digits reach 0xFFF, the last byte of a 4096-byte configuration space. Testing them first
  // also keeps stoul from throwing or accepting a sign or 0x prefix.
  if (o.empty() || o.size() > 3 || !std::all_of(o.begin(), o.end(), [](char c) { return std::isxdigit(uint8_t(c)); }))
    return false;
  off = unsigned(std::stoul(o, nullptr, 16));
  return true;
}

const char* op_class(const sim::Event& e) {
  switch (e.kind) {
    case sim::Event::kCfgRead:
      return "rd";
    case sim::Event::kCfgWrite:
      return "wr";
    case sim::Event::kOut:
      return "out";
    case sim::Event::kRdMsr:
    case sim::Event::kWrMsr:
      return "msr";
    case sim::Event::kCpuid:
      return "cpuid";
    case sim::Event::kMemRead:
      return "mrd";
    default:
      // Matches no --only word, so such an event is hidden once --only is given, unless it ends
      // the trace.
      return "";
  }
}

bool is_config(const sim::Event& e) { return e.kind == sim::Event::kCfgRead || e.kind == sim::Event::kCfgWrite; }

}  // namespace

bool DevicePattern::matches(sim::Bdf bdf) const {
  return (bus < 0 || unsigned(bus) == sim::bdf_bus(bdf)) && (dev < 0 || unsigned(dev) == sim::bdf_dev(bdf)) &&
         (fn < 0 || unsigned(fn) == sim::bdf_fn(bdf));
}

// --only must hold as well as the rest, while --device and --reg are alternatives: one match among
// either list is enough. Giving either list drops every event that is not a configuration access.
bool TraceFilter::keep(const sim::Event& e) const {
  if (!only.empty() && std::find(only.begin(), only.end(), op_class(e)) == only.end()) return false;
  if (devices.empty() && regs.empty()) return true;
  if (!is_config(e)) return false;
  for (const std::string& d : devices) {
    DevicePattern p;
    if (parse_device(d, p) && p.matches(e.bdf)) return true;
  }
  // A register is its dword: any access that touches one of its bytes.
  for (const std::string& r : regs) {
    DevicePattern p;
    unsigned off = 0;
    if (!parse_reg(r, p, off) || !p.matches(e.bdf)) continue;
    const unsigned lo = off & ~3u;
    // Overlap of two byte ranges, with width in bits. For +082, lo is 0x80: a 16-bit access at
    // 0x82 covers 0x82 to 0x83 and is kept, a byte at 0x84 is not.
    if (e.off < lo + 4 && e.off + e.width / 8 > lo) return true;
  }
  return false;
}

std::optional<size_t> TraceFilter::stop_in(const std::vector<sim::Event>& events) const {
  if (!stops()) return std::nullopt;
  // The option check has already ensured two hex digits, so stoi does not throw; "a4" gives 164.
  // Without a code, -1 stands for none.
  const int post = stop_at_post.empty() ? -1 : std::stoi(stop_at_post, nullptr, 16);
  for (size_t i = 0; i < events.size(); ++i) {
    const sim::Event& e = events[i];
    if (e.kind != sim::Event::kOut) continue;
    if (int(e.value) == post || (stop_at_fatal && sim::is_fatal_major(uint8_t(e.value)))) return i;
  }
  return std::nullopt;
}

// Expects the event stop_in found. A code that is both asked for and fatal is reported as "post",
// because the request is compared first.
std::string TraceFilter::stop_words(const sim::Event& e) const {
  const bool fatal = int(e.value) != (stop_at_post.empty() ? -1 : std::stoi(stop_at_post, nullptr, 16));
  return std::string(fatal ? "fatal" : "post") + " code " + sim::hex(e.value & 0xFF, 2);
}

// CLI11 keeps references to the fields of f, so f must outlive the parsing.
void add_trace_filter_options(CLI::App* cmd, TraceFilter& f) {
  const std::string group = "Trace filters and stops";
  cmd->add_option("--only", f.only, "Show only these kinds of event: rd, wr, out, msr, cpuid, mrd (comma-separated)")
      ->delimiter(',')
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kOps), std::end(kOps))))
      ->group(group);
  cmd->add_option("--device", f.devices,
                  "Show only configuration accesses to this function, BB:DD.F, each part hex or * (repeatable)")
      ->check([](const std::string& v) {
        DevicePattern p;
        return parse_device(v, p) ? std::string() : "expected BB:DD.F (hex, or * for any), for example ff:02.* : " + v;
      })
      ->group(group);
  cmd->add_option("--reg", f.regs,
                  "Show every access to this register, BB:DD.F+OOO (the dword at OOO; * in the function as for "
                  "--device; repeatable)")
      ->check([](const std::string& v) {
        DevicePattern p;
        unsigned off = 0;
        return parse_reg(v, p, off) ? std::string() : "expected BB:DD.F+OOO, for example fe:02.1+080 : " + v;
      })
      ->group(group);
  cmd->add_option("--stop-at-post", f.stop_at_post,
                  "End the trace (and a boot) at the first write of this byte to the post port, two hex digits")
      ->check([](const std::string& v) {
        const bool ok = v.size() == 2 && std::isxdigit(uint8_t(v[0])) && std::isxdigit(uint8_t(v[1]));
        return ok ? std::string() : "expected a post code of two hex digits, for example a4 : " + v;
      })
      ->group(group);
  cmd->add_flag("--annotate", f.annotate,
                "Follow each configuration access with its register: owner, name and fields, after '  # '")
      ->group(group);
  cmd->add_flag("--stop-at-fatal", f.stop_at_fatal,
                "End the trace (and a boot) at the first fatal code on the post port")
      ->group(group);
}

void print_events(std::ostream& os, unsigned call, const std::vector<sim::Event>& events, const TraceFilter& f) {
  // With nothing to select or annotate, the whole trace goes out in its canonical form.
  if (!f.selects() && !f.annotate) {
    os << sim::format_trace(events);
    return;
  }
  for (size_t i = 0; i < events.size(); ++i) {
    // Writing i + 1 avoids size() - 1. The index counts hidden events too, so gaps in seq show
    // where lines were left out.
    if (!f.keep(events[i]) && i + 1 != events.size()) continue;
    if (f.selects()) os << "call " << call << " seq " << i << ": ";
    os << sim::format_event(events[i]);
    // After a '#', so that cut -d'#' -f1 gives the canonical line back.
    if (f.annotate)
      if (const std::string note = sim::regmap::annotate(f.buses, events[i]); !note.empty()) os << "  # " << note;
    os << "\n";
  }
}

// Selects the same events as print_events, but does not use annotate or buses.
Json events_json(unsigned call, const std::vector<sim::Event>& events, const TraceFilter& f) {
  Json out = Json::array();
  for (size_t i = 0; i < events.size(); ++i)
    if (f.keep(events[i]) || i + 1 == events.size()) out.push_back(json_event(call, i, events[i]));
  return out;
}

}  // namespace tool
