// linkinit diff: two boots, each from a scenario or a run record, compared
// call by call (the first event where the traces part, with the lines before
// it) and then register by register in the configuration space they left.
#include <algorithm>
#include <iostream>
#include <sstream>

#include "sim/base/files.h"
#include "sim/input/scenario.h"
#include "sim/names/annotate.h"
#include "sim/run/caller.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/json.h"
#include "tools/linkinit/record.h"
#include "tools/linkinit/route.h"

namespace tool {

namespace {

// As diff(1): 0 the same, 1 different, 2 trouble.
constexpr int kExitDiffers = 1;

// The route and max_calls matter only for a side that is booted here; a side read from a run
// record ignores them.
struct DiffArgs {
  std::string a, b, route;
  unsigned max_calls = sim::kCallerMaxCalls, context = 3;
  bool json = false;
};

// A record when the file is JSON, else a scenario booted here.
RunRecord load_run(const std::string& path, const DiffArgs& args) {
  // The input is read once and then judged by its first non-blank character, because standard
  // input cannot be opened again to try the other format. The file's extension plays no part, and
  // blank input goes to the scenario parser.
  const std::string text = sim::read_input_file(path, "scenario or run record");
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text[first] == '{') return record_from_json(text, path);
  const sim::Scenario s = sim::parse_scenario(text, path);
  // The route is owned here and has to outlive the caller that is given it, up to the point where
  // record_of has read the caller.
  auto route = make_route(args.route);
  sim::Caller caller(s, *route, sim::CallerOptions{args.max_calls, false, true});
  const sim::BootReport r = caller.boot();
  return record_of(path, s, r, caller);
}

// The register a configuration address falls in, by its owner and name.
std::string register_words(const sim::regmap::Buses& buses, sim::Bdf bdf, unsigned off) {
  const sim::regmap::Place p = sim::regmap::locate(buses, bdf, off);
  std::string s = sim::regmap::owner_name(p, bdf);
  if (p.function) s += std::string(" ") + p.function->name;
  return s + ": " + sim::regmap::register_name(p, off);
}

// The result for one call number. When both sides made the call, the events before seq print alike
// on both; when only one did, differs is set and seq stays 0 without a meaning.
struct CallDiff {
  unsigned call;
  size_t a_events, b_events;
  bool differs;
  size_t seq;  // the first event that differs
};

// A null pointer means that side made fewer calls; its event count is then 0.
CallDiff diff_call(unsigned call, const std::vector<sim::Event>* a, const std::vector<sim::Event>* b) {
  CallDiff d{call, a ? a->size() : 0, b ? b->size() : 0, false, 0};
  if (!a || !b) {
    d.differs = true;
    return d;
  }
  // When one trace is the beginning of the other, the loop stops at n and the unequal sizes still
  // mark a difference. With 5 and 7 events, the first 5 alike, seq is 5, one past the end of the
  // shorter trace, so whoever uses seq as an index must check it against each side's size first.
  const size_t n = std::min(a->size(), b->size());
  // By the canonical line: an event read back from a record carries only what its line says.
  while (d.seq < n && sim::format_event((*a)[d.seq]) == sim::format_event((*b)[d.seq])) ++d.seq;
  d.differs = d.seq < n || a->size() != b->size();
  return d;
}

// Either one dword that differs, with both flags set, or a function found on one side only, where
// off, a and b are zero fill and say nothing about registers.
struct RegDiff {
  sim::Bdf bdf;
  unsigned off;  // of the dword
  bool in_a, in_b;
  uint32_t a, b;
};

// Walks both configurations in step. This relies on both being in ascending order of address: the
// lower of the two current addresses cannot turn up later on the other side, so it is reported as
// present on one side only.
std::vector<RegDiff> diff_config(const RunRecord& ra, const RunRecord& rb) {
  std::vector<RegDiff> out;
  auto ia = ra.config.begin(), ib = rb.config.begin();
  while (ia != ra.config.end() || ib != rb.config.end()) {
    if (ib == rb.config.end() || (ia != ra.config.end() && ia->first < ib->first)) {
      out.push_back({ia->first, 0, true, false, 0, 0});
      ++ia;
    } else if (ia == ra.config.end() || ib->first < ia->first) {
      out.push_back({ib->first, 0, false, true, 0, 0});
      ++ib;
    } else {
      // The index counts dwords, so i = 2 stands for offset 0x008. The double bound keeps both
      // reads inside their own vectors.
      for (unsigned i = 0; i < ia->second.size() && i < ib->second.size(); ++i)
        if (ia->second[i] != ib->second[i]) out.push_back({ia->first, 4 * i, true, true, ia->second[i], ib->second[i]});
      ++ia;
      ++ib;
    }
  }
  return out;
}

// The lowest byte of the dword that differs names the register.
unsigned first_byte(const RegDiff& d) {
  // Bytes are tried from the low end. For 0x00100006 against 0x00140006 the XOR is 0x00040000, so
  // k stops at 2 and the result is off + 2. Without a hit in the first three bytes k ends at 3,
  // which is right only because callers pass dwords that do differ.
  unsigned k = 0;
  while (k < 3 && ((d.a ^ d.b) >> (8 * k) & 0xFF) == 0) ++k;
  return d.off + k;
}

void print_event(std::ostream& os, const char* mark, size_t seq, const sim::Event& e) {
  os << "  " << mark << " seq " << seq << "\t" << sim::format_event(e) << "\n";
}

void print_text(const DiffArgs& args, const RunRecord& ra, const RunRecord& rb, const std::vector<CallDiff>& calls,
                const std::vector<RegDiff>& regs) {
  std::ostream& os = std::cout;
  os << "--- a: " << ra.source << "\n+++ b: " << rb.source << "\n";
  std::vector<std::string> shown;  // each call's lines at its difference, to say "as in call N"
  for (const CallDiff& d : calls) {
    os << "call " << d.call << ": ";
    if (!d.differs) {
      os << "the same, " << d.a_events << " events\n";
      continue;
    }
    // Call numbers start at 1, so a number above a side's size means that side has no such call.
    // This test has to stay ahead of the references below, which index with call - 1. The larger
    // count belongs to the side that made the call, as the other is 0.
    if (d.call > ra.calls.size() || d.call > rb.calls.size()) {
      os << "only in " << (d.call > ra.calls.size() ? "b" : "a") << " (" << std::max(d.a_events, d.b_events)
         << " events)\n";
      continue;
    }
    const std::vector<sim::Event>&a = ra.calls[d.call - 1], &b = rb.calls[d.call - 1];
    os << "first difference at seq " << d.seq << " (a has " << a.size() << " events, b " << b.size() << ")";
    std::ostringstream block;
    // With a context of 3 and seq 10 this shows events 7, 8 and 9. The comparison keeps the
    // unsigned subtraction from wrapping near the start of a call. Taking the lines from a is
    // enough, as b prints the same ones up to seq.
    for (size_t k = d.seq > args.context ? d.seq - args.context : 0; k < d.seq; ++k) print_event(block, " ", k, a[k]);
    // The event at seq and half the context after it: a context of 3 gives 3 / 2 = 1, so seq and
    // seq + 1. If this side has already ended, the loop does not run and the line below says so.
    for (size_t k = d.seq; k < std::min(a.size(), d.seq + 1 + args.context / 2); ++k) print_event(block, "-", k, a[k]);
    if (d.seq >= a.size()) block << "  - (the call ends here)\n";
    for (size_t k = d.seq; k < std::min(b.size(), d.seq + 1 + args.context / 2); ++k) print_event(block, "+", k, b[k]);
    if (d.seq >= b.size()) block << "  + (the call ends here)\n";
    // One of the sides has an event at seq: the difference is either a pair inside both traces or
    // a longer trace on one side.
    const sim::Event& e = d.seq < a.size() ? a[d.seq] : b[d.seq];
    if (e.kind == sim::Event::kCfgRead || e.kind == sim::Event::kCfgWrite)
      block << "    at " << register_words(ra.buses, e.bdf, e.off) << "\n";
    const auto same = std::find(shown.begin(), shown.end(), block.str());
    if (same != shown.end()) {
      os << ", the same lines as call " << d.call - unsigned(shown.end() - same) << "\n";
    } else {
      os << "\n" << block.str();
    }
    shown.push_back(block.str());
  }
  if (regs.empty()) {
    os << "final configuration space: the same\n";
    return;
  }
  // One line per register and change: the same change at every link and hub
  // (a revision, a setting the other path leaves alone) reads once.
  struct Group {
    // The register name and the two values together are the key of a group; the address is not
    // part of it, which is what lets one change at many addresses share a line.
    std::string name;
    uint32_t a, b;
    std::vector<std::string> places, agents;
  };
  std::vector<Group> groups;
  std::vector<std::string> only;
  for (const RegDiff& d : regs) {
    if (!d.in_a || !d.in_b) {
      only.push_back(sim::bdf_text(d.bdf) + " only in " + (d.in_a ? "a" : "b"));
      continue;
    }
    // The name comes from the first byte that differs, while the printed place keeps the offset of
    // the dword. A change in byte 2 of the dword at 0x004 is named for the register at 0x006 but
    // shown as +004.
    const unsigned off = first_byte(d);
    const sim::regmap::Place p = sim::regmap::locate(ra.buses, d.bdf, off);
    const std::string name = sim::regmap::register_name(p, off);
    char at[24];
    std::snprintf(at, sizeof at, "%s+%03x", sim::bdf_text(d.bdf).c_str(), d.off);
    const std::string place = sim::regmap::owner_name(p, d.bdf) + " " + at;
    // A negative agent number means that the place belongs to no agent; the bus digits of the
    // address then stand in for its name.
    const std::string agent =
        p.agent >= 0 ? sim::regmap::agent_name(p.agent) : "bus " + sim::bdf_text(d.bdf).substr(0, 2);
    // The linear search keeps the groups in the order in which their first change was met, which
    // is the address order of diff_config.
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group& x) { return x.name == name && x.a == d.a && x.b == d.b; });
    // insert returns a new iterator, which is needed here because growing the vector makes the old
    // one invalid.
    if (g == groups.end()) g = groups.insert(groups.end(), Group{name, d.a, d.b, {}, {}});
    g->places.push_back(place);
    if (std::find(g->agents.begin(), g->agents.end(), agent) == g->agents.end()) g->agents.push_back(agent);
  }
  os << "final configuration space: " << regs.size() << (regs.size() == 1 ? " dword differs" : " dwords differ") << ", "
     << groups.size() + only.size() << " changes\n";
  for (const std::string& o : only) os << "  function " << o << "\n";
  for (const Group& g : groups) {
    char line[96];
    std::snprintf(line, sizeof line, "  %-28s %08x -> %08x  ", g.name.c_str(), g.a, g.b);
    os << line;
    if (g.places.size() > 4) {  // many places: how many, on which agents, the first and last
      os << g.places.size() << " places on ";
      for (size_t i = 0; i < g.agents.size(); ++i) os << (i ? ", " : "") << g.agents[i];
      const std::string &first = g.places.front(), &last = g.places.back();
      // A place is the owner's name, a space and the address, so cutting after the last space
      // leaves the address whatever spaces the name contains.
      os << " (" << first.substr(first.rfind(' ') + 1) << " .. " << last.substr(last.rfind(' ') + 1) << ")\n";
      continue;
    }
    for (size_t i = 0; i < g.places.size(); ++i) os << (i ? ", " : "") << g.places[i];
    os << "\n";
  }
}

// Carries the same comparison as the text, but without the events after a difference and without
// grouping: each RegDiff gets an entry of its own.
Json diff_json(const RunRecord& ra, const RunRecord& rb, const std::vector<CallDiff>& calls,
               const std::vector<RegDiff>& regs, unsigned context) {
  Json doc = json_document("diff");
  doc["a"] = ra.source;
  doc["b"] = rb.source;
  Json cj = Json::array();
  // Worked out by the same rule as the exit status in run_diff; the two have to stay in agreement.
  bool same = regs.empty();
  for (const CallDiff& d : calls) {
    same = same && !d.differs;
    const bool both = d.call <= ra.calls.size() && d.call <= rb.calls.size();
    // Stays null for a call that is the same on both sides or was made on one side only.
    Json first;
    if (d.differs && both) {
      const std::vector<sim::Event>&a = ra.calls[d.call - 1], &b = rb.calls[d.call - 1];
      Json before = Json::array();
      for (size_t k = d.seq > context ? d.seq - context : 0; k < d.seq; ++k)
        before.push_back(json_event(d.call, k, a[k]));
      first = {{"seq", d.seq},
               {"context", before},
               {"a", d.seq < a.size() ? json_event(d.call, d.seq, a[d.seq]) : Json()},
               {"b", d.seq < b.size() ? json_event(d.call, d.seq, b[d.seq]) : Json()}};
    }
    // The event count is null, not 0, on a side that did not make the call, which tells it apart
    // from a call without events.
    cj.push_back({{"call", d.call},
                  {"a_events", d.call <= ra.calls.size() ? Json(d.a_events) : Json()},
                  {"b_events", d.call <= rb.calls.size() ? Json(d.b_events) : Json()},
                  {"same", !d.differs},
                  {"first_difference", first}});
  }
  Json rj = Json::array();
  for (const RegDiff& d : regs) {
    Json j{{"bdf", sim::bdf_text(d.bdf)}};
    if (d.in_a && d.in_b) {
      j["offset"] = sim::hex0x(d.off, 3);
      j["register"] = register_words(ra.buses, d.bdf, first_byte(d));
      j["a"] = sim::hex0x(d.a, 8);
      j["b"] = sim::hex0x(d.b, 8);
    } else {
      j["only_in"] = d.in_a ? "a" : "b";
    }
    rj.push_back(j);
  }
  doc["same"] = same;
  doc["calls"] = cj;
  doc["final_config"] = rj;
  return doc;
}

int run_diff(const DiffArgs& args) {
  if (args.a == "-" && args.b == "-") throw CommandLineError("diff: a and b are both -: standard input reads once");
  sim::check_paths({args.a, args.b}, {});
  // Side a is read or booted completely before b is started, so trouble with a is reported first.
  const RunRecord ra = load_run(args.a, args), rb = load_run(args.b, args);
  std::vector<CallDiff> calls;
  // Counting up to the longer side gives each extra call an entry of its own, and so makes the
  // result differ.
  const size_t n = std::max(ra.calls.size(), rb.calls.size());
  for (size_t i = 0; i < n; ++i)
    calls.push_back(diff_call(unsigned(i + 1), i < ra.calls.size() ? &ra.calls[i] : nullptr,
                              i < rb.calls.size() ? &rb.calls[i] : nullptr));
  const std::vector<RegDiff> regs = diff_config(ra, rb);
  const bool same =
      regs.empty() && std::none_of(calls.begin(), calls.end(), [](const CallDiff& d) { return d.differs; });
  if (args.json)
    print_json(std::cout, diff_json(ra, rb, calls, regs, args.context));
  else
    print_text(args, ra, rb, calls, regs);
  return same ? kExitOk : kExitDiffers;
}

}  // namespace

void add_diff_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand(
      "diff",
      "Compare two boots, each a scenario or a run record (boot --record): per call the first difference in the "
      "trace, then the final configuration space by register (exit status 1 when they differ)");
  // Shared with the stored job, which runs after this function has returned and its locals are
  // gone.
  auto args = std::make_shared<DiffArgs>();
  cmd->add_option("a", args->a, "Scenario file (TOML) or run record (JSON), - for standard input")
      ->check(file_name())
      ->required();
  cmd->add_option("b", args->b, "Scenario file (TOML) or run record (JSON), - for standard input")
      ->check(file_name())
      ->required();
  cmd->add_option("--context", args->context, "Trace lines shown before a difference")
      ->check(CLI::Range(0u, 100u))
      ->capture_default_str();
  cmd->add_option("--max-calls", args->max_calls, "Calls of a scenario's boot before it counts as a boot loop")
      ->check(CLI::Range(1u, 1000u))
      ->capture_default_str();
  cmd->add_flag("--json", args->json, "Print a JSON document (docs/json.md) instead of text");
  add_route_option(cmd, args->route);
  cmd->callback([&run, args] { run = [args] { return run_diff(*args); }; });
}

}  // namespace tool
