// linkinit boot: the calling firmware's loop over a simulated platform, one
// readable block per call, or a JSON report.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "context/outcome.h"
#include "core/codes.h"
#include "sim/base/files.h"
#include "sim/base/hex.h"
#include "sim/base/text.h"
#include "sim/engine/trace.h"
#include "sim/input/scenario.h"
#include "sim/models/chips.h"
#include "sim/models/default_platform.h"
#include "sim/names/annotate.h"
#include "sim/names/describe.h"
#include "sim/report/topology.h"
#include "sim/run/caller.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/json.h"
#include "tools/linkinit/record.h"
#include "tools/linkinit/route.h"

namespace tool {

namespace {

using sim::BootEnd;
using sim::CallReport;
using sim::ResetDone;

// The order here is the order of the words in the output. The second entry's mask joins two bits,
// and either of them gives the phrase once.
constexpr FlagName kOutcomeBits[] = {
    {linkinit::outcome_bit::kComplete, "complete run"},
    {linkinit::outcome_bit::kResetRequested | linkinit::outcome_bit::kResetRequested2, "reset requested"},
    {linkinit::outcome_bit::kAllLinksUp, "all links up"},
    {linkinit::outcome_bit::kHubLinkParams, "hub link parameters programmed"},
    {linkinit::outcome_bit::kFeatures, "link features changed"},
    {linkinit::outcome_bit::kLinkParams, "link parameters programmed"},
    {linkinit::outcome_bit::kRateChange, "rate change"},
    {linkinit::outcome_bit::kLinkRegister, "link register changed"},
};

// Bits without an entry in the table add no words, so flags made up of such bits alone also give
// "none". The text report prints the full hexadecimal value beside the words, so they aren't lost.
std::string outcome_words(uint32_t flags) {
  std::string out;
  for (const FlagName& b : kOutcomeBits)
    if (flags & b.mask) out += (out.empty() ? "" : ", ") + std::string(b.name);
  return out.empty() ? "none" : out;
}

// Takes the port writes in the order the call made them; no port number is looked at here.
std::vector<uint8_t> post_bytes(const CallReport& c) {
  std::vector<uint8_t> out;
  for (const sim::PortWrite& p : c.result.ports) out.push_back(p.value);
  return out;
}

void print_call(std::ostream& os, const CallReport& c, bool trace, const TraceFilter& filter) {
  os << "call " << c.number << "\n";
  bool first = true;
  for (uint8_t b : post_bytes(c)) {
    // A progress name wins over a fatal one. The fatal names are tried only for a byte that has
    // none, and a byte known to neither table is still shown, with its value.
    std::string name = sim::progress_name(b);
    if (name.empty()) name = sim::is_fatal_major(b) ? "fatal: " + sim::fatal_major_name(b) : "not a module code";
    os << (first ? "  progress  " : "            ") << sim::hex(b, 2) << "  " << name << "\n";
    first = false;
  }
  // Still true only if the loop had no byte to print.
  if (first) os << "  progress  none\n";
  os << "  ended     " << sim::stop_name(c.result.stop);
  if (c.exit_code) {
    os << ", exit " << sim::hex(c.exit_code, 2) << " (" << sim::progress_name(c.exit_code) << ")";
    if (c.exit_code == linkinit::exit_code::kRateChange || c.exit_code == linkinit::exit_code::kRunFlag1)
      os << " in status byte 2";
  }
  os << "\n  why       " << sim::call_why(c) << "\n";
  if (!c.culprit.empty()) os << "  culprit   " << c.culprit << "\n";
  // The casts make the small fields print as numbers; a uint8_t would go to the stream as a
  // character.
  os << "  outcome   result_flags " << sim::hex(c.result_flags, 8) << " (" << outcome_words(c.result_flags)
     << "), reset_kind " << unsigned(c.reset_kind) << ", rate_result " << unsigned(c.rate_result) << ", rate_index "
     << unsigned(c.rate_index) << "\n";
  os << "  reset     " << sim::call_reset_words(c) << "\n";
  if (trace) {
    // The canonical lines as they are, so that they can be grepped and diffed.
    os << "  trace     " << c.result.trace.size() << " events";
    const std::vector<sim::Event>& events = c.result.trace;
    // The empty check comes first because end() - 1 needs at least one event. The last event is
    // counted without asking the filter: of 10 events with 3 kept among the first 9, the line says
    // 4 shown.
    if (filter.selects() && !events.empty())
      os << ", "
         << std::count_if(events.begin(), events.end() - 1, [&](const sim::Event& e) { return filter.keep(e); }) + 1
         << " shown";
    os << "\n";
    print_events(os, c.number, c.result.trace, filter);
  }
}

// Where a boot stopped on --stop-at-post or --stop-at-fatal: the calls up to
// and including that one, whose trace ends at the event.
struct BootStop {
  unsigned call = 0;  // 0: no stop
  size_t seq = 0;
  std::string reason;
};

// Cuts the report down in place to the first event that meets the stop condition, searching the
// calls in order. Whatever needs the whole boot, such as the run record, must be made before this.
// Without a match the report stays as it is and the returned call number is 0.
BootStop apply_stop(sim::BootReport& r, const TraceFilter& f) {
  for (size_t i = 0; i < r.calls.size(); ++i) {
    std::vector<sim::Event>& events = r.calls[i].result.trace;
    if (const std::optional<size_t> at = f.stop_in(events)) {
      BootStop stop{r.calls[i].number, *at, f.stop_words(events[*at])};
      // The event itself stays: a stop at index 4 leaves 5 events.
      events.resize(*at + 1);
      // The progress list is printed from the ports and not from the trace, so it has to be cut as
      // well, or it would show codes sent after the stop. One port write is kept for each output
      // event left.
      const auto outs =
          std::count_if(events.begin(), events.end(), [](const sim::Event& e) { return e.kind == sim::Event::kOut; });
      // The minimum matters because resize would otherwise add blank entries if there were more
      // output events than port writes.
      r.calls[i].result.ports.resize(std::min(r.calls[i].result.ports.size(), size_t(outs)));
      r.calls.resize(i + 1);
      return stop;
    }
  }
  return {};
}

// Shared by the text and the JSON report, so both give the stop in the same words.
std::string stop_line(const BootStop& stop) {
  return "stopped at " + stop.reason + " in call " + std::to_string(stop.call) + " (seq " + std::to_string(stop.seq) +
         ")";
}

void print_text(std::ostream& os, const std::string& name, const sim::BootReport& r, const sim::Caller& caller,
                bool trace, const TraceFilter& filter, const BootStop& stop) {
  os << "boot " << name << "\n";
  if (!caller.models()) os << "no [platform]: a register file without chip models, which no reset changes\n";
  os << "\n";
  for (const CallReport& c : r.calls) {
    print_call(os, c, trace, filter);
    os << "\n";
  }
  // Returns before the closing lines: the end, the reason and the caller's block belong to the
  // whole boot, while the calls shown here end at the stop.
  if (stop.call) {
    os << "boot: " << stop_line(stop) << ", as asked; the calls after it are not shown\n";
    return;
  }
  os << "boot: " << sim::boot_end_name(r.end) << " after " << r.calls.size()
     << (r.calls.size() == 1 ? " call" : " calls") << ": " << r.why << "\n";
  if (!r.culprit.empty()) os << "culprit: " << r.culprit << "\n";
  // back() needs at least one call in the report; the same holds for the last call taken below.
  if (r.end == BootEnd::kFatalHalt) {
    os << sim::describe_fatal_history(r.calls.back().fatal_history);
  }
  const CallReport& last = r.calls.back();
  // A rate is reported only if the last call returned with the completion code; after another
  // ending the index isn't shown as a result. A rate code of 0 is left out and the index printed
  // alone.
  if (last.result.stop == sim::Stop::kRet && last.exit_code == linkinit::progress::kComplete) {
    os << "rate: index " << unsigned(last.rate_index);
    if (const uint8_t code = linkinit::rate_code_of(last.rate_index)) os << " (rate code " << unsigned(code) << ")";
    os << "\n";
  }
  // The link records are read only if the last call returned or ended in a spin. A block that
  // can't be read gives a line with the reason, and the boot's exit status stays the same.
  if (last.result.stop == sim::Stop::kRet || last.result.stop == sim::Stop::kSpin) {
    try {
      os << sim::topology_text(sim::read_topology(caller.block(), caller.block_address()));
    } catch (const sim::TopologyError& e) {
      os << "topology: " << e.what() << "\n";
    }
  }
}

Json call_report_json(const CallReport& c, bool trace, const TraceFilter& filter) {
  Json j = call_json(c.number, c.result, false);
  // A value that doesn't apply becomes null and its key stays, so a reader of the report can rely
  // on the key being there; culprit is handled the same way.
  j["exit_code"] = c.exit_code ? named_code(c.exit_code, 2, sim::progress_name(c.exit_code)) : Json();
  j["why"] = sim::call_why(c);
  j["culprit"] = c.culprit.empty() ? Json() : Json(c.culprit);
  j["progress_register"] = sim::hex0x(c.progress_register, 8);
  j["fatal_history"] = sim::hex0x(c.fatal_history, 8);
  j["result_flags"] = flag_bits(c.result_flags, 8, kOutcomeBits);
  j["reset_kind"] = c.reset_kind;
  j["rate_result"] = c.rate_result;
  j["rate_index"] = c.rate_index;
  j["reset"] = {{"kind", sim::reset_done_key(c.reset)}, {"name", sim::reset_done_name(c.reset)}};
  // This key, unlike those above, exists only after a rate reset.
  if (c.reset == ResetDone::kRate) j["reset"]["hub_rate_field"] = c.hub_rate_field;
  if (trace) j["trace"] = events_json(c.number, c.result.trace, filter);
  return j;
}

Json boot_json(const std::string& name, const std::string& route, const sim::BootReport& r, const sim::Caller& caller,
               bool trace, const TraceFilter& filter, const BootStop& stop) {
  Json doc = json_document("boot");
  doc["scenario"] = name;
  doc["route"] = route;
  doc["end"] = sim::boot_end_key(r.end);
  doc["why"] = r.why;
  doc["culprit"] = r.culprit.empty() ? Json() : Json(r.culprit);
  Json calls = Json::array();
  for (const CallReport& c : r.calls) calls.push_back(call_report_json(c, trace, filter));
  doc["calls"] = calls;
  // Replaces the end and the reason already set above, which describe the whole boot. The keys a
  // complete report would have are set to null, so both forms of the document have the same
  // top-level keys.
  if (stop.call) {
    doc["end"] = "stopped-at";
    doc["why"] = stop_line(stop);
    doc["stopped_at"] = {{"call", stop.call}, {"seq", stop.seq}, {"reason", stop.reason}};
    doc["fatal"] = nullptr;
    doc["topology"] = nullptr;  // the block is known at the end of the boot, not at the stop
    doc["rate"] = nullptr;
    return doc;
  }
  doc["stopped_at"] = nullptr;
  doc["fatal"] = r.end == BootEnd::kFatalHalt ? Json{{"major", post_code_json(r.fatal_major)},
                                                     {"minor", sim::hex0x(r.fatal_minor, 2)},
                                                     {"condition", sim::fatal_condition(r.fatal_major, r.fatal_minor)}}
                                              : Json();
  // Needs at least one call, as in the text report.
  const CallReport& last = r.calls.back();
  doc["topology"] = nullptr;
  if (last.result.stop == sim::Stop::kRet || last.result.stop == sim::Stop::kSpin) {
    try {
      // If the block can't be read, the null set above stays; unlike the text report, this one
      // doesn't carry the error's message.
      doc["topology"] = topology_json(sim::read_topology(caller.block(), caller.block_address()));
    } catch (const sim::TopologyError&) {
    }
  }
  const bool complete = last.result.stop == sim::Stop::kRet && last.exit_code == linkinit::progress::kComplete;
  // Here a rate code of 0 is written as it is, where the text report leaves it out.
  doc["rate"] = complete ? Json{{"index", last.rate_index}, {"code", linkinit::rate_code_of(last.rate_index)}} : Json();
  return doc;
}

int exit_status(BootEnd e) {
  // No default case, so a compiler that checks switches over enums can point out a new ending that
  // has no status. The return after the switch serves values outside the enum.
  switch (e) {
    case BootEnd::kComplete:
      return kExitOk;
    case BootEnd::kFatalHalt:
      return kExitFatalHalt;
    case BootEnd::kBootLoop:
      return kExitBootLoop;
    case BootEnd::kStopped:
      return kExitStopped;
    case BootEnd::kFailed:
      return kExitCallFailed;
  }
  return kExitCallFailed;
}

}  // namespace

// Gives other source files a way to the mapping, which has no external linkage itself.
int boot_exit_status(sim::BootEnd e) { return exit_status(e); }

// For callers that have a single call and its block but no sim::Caller. The block's address is
// needed because the peers in the link records are stored as addresses. No trace is printed, so
// the default filter has no effect.
void print_call_summary(std::ostream& os, const CallReport& c, const std::vector<uint8_t>& block, uint32_t block_phys) {
  print_call(os, c, false, TraceFilter{});
  if (c.result.stop == sim::Stop::kRet || c.result.stop == sim::Stop::kSpin) {
    try {
      os << sim::topology_text(sim::read_topology(block, block_phys));
    } catch (const sim::TopologyError& e) {
      os << "topology: " << e.what() << "\n";
    }
  }
}

void add_boot_command(CLI::App& app, Runner& run) {
  struct Args {
    std::string scenario, route;
    bool trace = false, json = false, keep_output = false;
    unsigned max_calls = sim::kCallerMaxCalls;
    TraceFilter filter;
    std::string record;
  };
  // The options below write into these fields while the command line is parsed, after this
  // function has returned. Shared ownership, copied into both lambdas, keeps them alive until the
  // command has run; a local Args would leave the options with dangling references.
  auto args = std::make_shared<Args>();
  auto* cmd =
      app.add_subcommand("boot", "Boot a platform: call run_link_init, perform the resets it asks for, call again");
  cmd->add_option("scenario", args->scenario,
                  "Scenario file (TOML), - for standard input; the built-in default platform without one")
      ->check(file_name());
  cmd->add_flag("--trace", args->trace, "Show each call's access trace");
  cmd->add_flag("--json", args->json, "Print a JSON report instead of text");
  cmd->add_flag("--keep-output", args->keep_output,
                "Leave the output area as each call left it (a caller that forgets to clear it)");
  cmd->add_option("--max-calls", args->max_calls, "Calls before the boot counts as a boot loop")
      ->check(CLI::Range(1u, 1000u))
      ->capture_default_str();
  add_route_option(cmd, args->route);
  add_trace_filter_options(cmd, args->filter);
  cmd->footer(kBootExitStatuses);
  add_gdb_options(cmd);
  cmd->add_option("--record", args->record,
                  "Write a run record (JSON: the resolved scenario, versions, every call's trace, the final "
                  "configuration space) for linkinit diff")
      ->check(file_name());
  // Parsing only stores the work in run; the boot starts when the caller invokes it, and its
  // return value is the exit status.
  cmd->callback([&run, args] {
    run = [args]() -> int {
      // Two JSON documents on one stream couldn't be told apart, so --json with --record - is
      // refused before anything runs.
      if (args->json && !args->record.empty() && sim::goes_to_standard_output(args->record))
        throw std::runtime_error("--json and --record " + sim::bounded(args->record) +
                                 ": both documents would go to standard output; give --record another file");
      std::vector<std::string> inputs = route_inputs(args->route);
      inputs.push_back(args->scenario);
      // Done before the scenario is loaded, with the files the route needs among the inputs, so a
      // bad combination of paths costs no run and touches no output.
      sim::check_paths(inputs, {args->record});
      const std::string name = args->scenario.empty() ? sim::kDefaultPlatformName : args->scenario;
      const sim::Scenario s = args->scenario.empty()
                                  ? sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName)
                                  : sim::load_scenario_file(args->scenario);
      print_warnings(s.warnings);
      auto route = make_route(args->route);
      // Always traced: the culprit of a halt or a loop is found in the trace.
      sim::Caller caller(s, *route, sim::CallerOptions{args->max_calls, args->keep_output, true});
      sim::BootReport r = caller.boot();
      // Has to come before apply_stop, which drops events and calls from r. The empty filter keeps
      // the displayed selection out of the record.
      if (!args->record.empty()) {  // the whole boot, whatever the filters show
        Json calls = Json::array();
        for (const CallReport& c : r.calls) calls.push_back(call_report_json(c, true, TraceFilter{}));
        const Json rec = record_json(record_of(name, s, r, caller), s, args->route, std::move(calls),
                                     sim::boot_end_key(r.end), r.why);
        sim::write_output_file(args->record, json_text(rec, 1));
      }
      const BootStop stop = apply_stop(r, args->filter);
      // Choosing events or asking for annotations implies the trace, so --trace isn't needed as
      // well.
      const bool show_trace = args->trace || args->filter.selects() || args->filter.annotate;
      // A copy, because the buses come from the scenario and aren't an option. The text report
      // gets this copy; the JSON one gets the filter as parsed.
      TraceFilter shown = args->filter;
      shown.buses = sim::buses_of(s);
      if (args->json) {
        Json doc = boot_json(name, args->route, r, caller, show_trace, args->filter, stop);
        doc["warnings"] = warnings_json(s.warnings);  // the document repeats what standard error got
        print_json(std::cout, doc);
      } else
        print_text(std::cout, name, r, caller, show_trace, shown, stop);
      std::cout << std::flush;
      // Goes to standard error so that a JSON document on standard output stays parseable. The
      // exit status is then that of the boot itself.
      if (args->filter.stops() && !stop.call)
        std::cerr << sim::printable(name) << ": the stop condition never held; the boot ran to its end\n";
      // Reaching the requested stop counts as success, even if the whole boot went on to a fatal
      // halt or a loop.
      return stop.call ? kExitOk : exit_status(r.end);
    };
  });
}

}  // namespace tool
