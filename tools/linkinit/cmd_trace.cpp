/*
 * Runs one call of run_link_init on a simulated machine and reports it as trace lines or as a JSON
 * document. add_trace_command only binds options and, once the subcommand is read, stores a
 * closure in the Runner, which main calls after parsing. trace_one_call then takes one CallResult
 * through the check, the cut at a stop, the HostBlock file and the printing, in that order, so a
 * strict refusal comes before any output. The machine outlives the call because the scratch
 * registers are read from it afterwards.
 */
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "sim/base/files.h"
#include "sim/base/text.h"
#include "sim/engine/native.h"
#include "sim/input/scenario.h"
#include "sim/names/annotate.h"
#include "sim/names/culprit.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/json.h"
#include "tools/linkinit/route.h"

namespace tool {

namespace {

constexpr sim::Bdf kScratch = sim::make_bdf(0, 20, 1);

// A scratch register as the module left it. Where the function does not
// exist (a replay without the hub's dump) it reads all ones afterwards, so
// the module's own writes in the trace say what it recorded.
uint32_t scratch_register(sim::Machine& m, const std::vector<sim::Event>& trace, unsigned off) {
  const uint32_t read = m.peek_config(kScratch, off, 4);
  // Offset 0 holds the vendor and device IDs, and all ones there is how PCI shows an absent
  // function. For a present function the register is returned as read.
  if (m.peek_config(kScratch, 0, 4) != 0xFFFFFFFFu) return read;
  uint32_t v = read;
  for (const sim::Event& e : trace) {
    if (e.kind != sim::Event::kCfgWrite || e.bdf != kScratch) continue;
    // Widths are in bits and values little-endian, so a write is applied byte by byte and one that
    // overlaps the register only partly still counts. With off 0x9C, a 16-bit write of 0x1234 at
    // 0x9E puts 0x34 in bits 16 to 23 and 0x12 in bits 24 to 31, turning 0xFFFFFFFF into
    // 0x1234FFFF.
    for (unsigned i = 0; i < e.width / 8u; ++i) {
      const unsigned at = e.off + i;
      if (at < off || at >= off + 4) continue;
      const unsigned shift = 8 * (at - off);
      v = (v & ~(0xFFu << shift)) | uint32_t((e.value >> (8 * i)) & 0xFF) << shift;
    }
  }
  return v;
}

// The call as the caller sees it, for boot's summary block: one call by
// design, so a reset it asks for is not performed.
sim::CallReport call_report(const sim::CallResult& r, sim::Machine& m, const sim::regmap::Buses& buses) {
  sim::CallReport c;
  c.number = 1;
  c.result = r;
  c.progress_register = scratch_register(m, r.trace, 0x9C);
  c.fatal_history = scratch_register(m, r.trace, 0xA0);
  // The size test must come before the cast, or a shorter block would be read past its end. For
  // such a block the four fields keep the defaults of CallReport.
  if (r.block.size() >= sizeof(linkinit::HostBlock)) {
    const auto& h = *reinterpret_cast<const linkinit::HostBlock*>(r.block.data());
    c.result_flags = h.result_flags;
    c.reset_kind = h.reset_kind;
    c.rate_result = h.rate_result;
    c.rate_index = h.rate_index;
  }
  if (r.stop == sim::Stop::kRet) c.exit_code = sim::exit_code_of(c.progress_register);
  if (r.stop == sim::Stop::kRet && c.reset_kind) c.reset = sim::ResetDone::kOneCall;
  if (r.stop == sim::Stop::kHlt) c.reset = sim::ResetDone::kModule;
  if (r.stop == sim::Stop::kSpin || r.stop == sim::Stop::kHlt) c.culprit = sim::call_culprit(buses, c.ending());
  return c;
}

}  // namespace

void add_trace_args(CLI::App* cmd, TraceArgs& a) {
  cmd->add_option(
         "--host-out", a.host_out,
         "Write the final HostBlock bytes to this file (- for standard output; exit status 74 when writing fails)")
      ->check(file_name());
  cmd->add_flag("--json", a.json, "Print a JSON document (docs/json.md) instead of the trace lines");
  add_route_option(cmd, a.route, true);
  cmd->add_flag("--strict", a.strict,
                "Make warnings errors (exit status 2, nothing written): replay's reads beyond a partial dump and "
                "probes of agents no dump contains; with --route qemu, a [cpu] that differs from QEMU's processor");
  cmd->add_option("--qemu-timeout", a.qemu_timeout, "--route qemu: seconds QEMU may take for the call")
      // A range check alone lets "nan" through: it compares false either way.
      ->check(CLI::Validator(
          [](const std::string& v) -> std::string {
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            // The end pointer must have moved and must sit on the terminating zero, so an empty
            // string and "30s" are both refused. "1e999" overflows to infinity and fails isfinite.
            return end != v.c_str() && *end == '\0' && std::isfinite(d) && d >= 0.1 && d <= 3600.0
                       ? std::string()
                       : "expected seconds from 0.1 to 3600, found " + sim::bounded(v);
          },
          "SECONDS in [0.1 - 3600]"))
      ->capture_default_str();
  add_trace_filter_options(cmd, a.filter);
  add_gdb_options(cmd);
}

void add_trace_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand("trace", "Run one call of run_link_init and print its access trace");
  // The options write into these objects during parsing, after this function has returned, so the
  // callback holds shared pointers that keep them alive.
  auto scenario = std::make_shared<std::string>();
  auto args = std::make_shared<TraceArgs>();
  cmd->add_option("scenario", *scenario, "Scenario file (TOML), - for standard input")->check(file_name())->required();
  add_trace_args(cmd, *args);
  cmd->footer(kCallExitStatuses);
  // run is captured by reference and must outlive the parse, while the pointers are copied. The
  // callback only fills run, so the call does not start while the command line is still being
  // read.
  cmd->callback([&run, scenario, args] {
    run = [scenario, args]() -> int {
      std::vector<std::string> inputs = route_inputs(args->route);
      inputs.push_back(*scenario);
      sim::check_paths(inputs, {args->host_out});
      return trace_one_call(sim::load_scenario_file(*scenario), *args, *scenario, "trace",
                            Json{{"scenario", *scenario}});
    };
  });
}

int trace_one_call(const sim::Scenario& s, const TraceArgs& a, const std::string& what, const std::string& command,
                   const Json& input) {
  // Stands before the QEMU branch so that it holds on that path too.
  if (a.json && !a.host_out.empty() && sim::goes_to_standard_output(a.host_out))
    throw std::runtime_error("--json and --host-out " + sim::bounded(a.host_out) +
                             ": the document and the HostBlock would both go to standard output; give "
                             "--host-out another file");
  if (a.route == "qemu") return qemu_one_call(s, a, what);
  if (a.filter.stops() && !a.host_out.empty())
    throw CommandLineError(
        "--host-out: the HostBlock is kept at the end of the call, not at a stop; give "
        "--host-out without --stop-at-post and --stop-at-fatal");
  print_warnings(s.warnings);
  std::vector<std::string> warnings = s.warnings;  // the document repeats them
  sim::Machine m = sim::make_machine(s);
  auto route = make_route(a.route);
  sim::CallResult r = route->call(m, s.address, s.block);
  const bool failed = r.stop == sim::Stop::kFault || r.stop == sim::Stop::kLimit;
  if (a.check) {
    const std::vector<std::string> findings = a.check(r.trace);
    // Under strict, findings end the command here, before the HostBlock is written and before the
    // trace or document is printed. Otherwise they are printed and joined to the scenario's
    // warnings for the document.
    if (a.strict && !findings.empty()) {
      for (const std::string& f : findings) std::cerr << "linkinit: error: " << f << "\n";
      std::cerr << what << ": --strict: the call read what the inputs do not give; nothing written\n";
      return kExitUsage;
    }
    print_warnings(findings);
    warnings.insert(warnings.end(), findings.begin(), findings.end());
  }
  const std::optional<size_t> stop = a.filter.stop_in(r.trace);
  std::string stopped;
  if (stop) {
    stopped = a.filter.stop_words(r.trace[*stop]);
    // The call has already run to its end, and the stop only shortens the trace. The stopping
    // event is kept, so a stop at index 5 leaves 6 events, seq 0 to 5.
    r.trace.resize(*stop + 1);
  }
  if (!failed && !a.host_out.empty())
    sim::write_output_file(a.host_out, std::string_view(reinterpret_cast<const char*>(r.block.data()), r.block.size()));
  if (a.json) {
    Json doc = json_document(command);
    doc.update(input);
    doc["route"] = a.route;
    doc["warnings"] = warnings_json(warnings);
    // The trace is left out here and added below through events_json, which is given the filter.
    Json call = call_json(1, r, false);
    call["progress_register"] = sim::hex0x(scratch_register(m, r.trace, 0x9C), 8);
    call["fatal_history"] = sim::hex0x(scratch_register(m, r.trace, 0xA0), 8);
    call["trace"] = events_json(1, r.trace, a.filter);
    call["stopped_at"] = stop ? Json{{"seq", *stop}, {"reason", stopped}} : Json();
    doc["call"] = call;
    print_json(std::cout, doc);
  } else {
    TraceFilter shown = a.filter;
    shown.buses = sim::buses_of(s);
    if (!a.summary_only) print_events(std::cout, 1, r.trace, shown);
    if (a.summary) {
      if (!a.summary_only) std::cout << "\n";
      print_call_summary(std::cout, call_report(r, m, shown.buses), r.block, s.address);
    }
  }
  // Flushed before the messages below so that the two streams keep their order on a shared
  // terminal.
  std::cout << std::flush;
  // A stop that was reached decides the exit status alone: it is 0 even if the call went on to
  // fault.
  if (stop) {
    std::cerr << sim::printable(what) << ": stopped at " << stopped << " (call 1, seq " << *stop << ")\n";
    return kExitOk;
  }
  if (a.filter.stops())
    std::cerr << sim::printable(what) << ": the stop condition never held; the call ran to its end\n";
  if (failed) std::cerr << sim::printable(what) << ": the call did not end: " << sim::printable(r.fault) << "\n";
  return call_exit_status(r.stop);
}

int call_exit_status(sim::Stop stop) {
  switch (stop) {
    case sim::Stop::kSpin:
      return kExitFatalHalt;
    case sim::Stop::kFault:
    case sim::Stop::kLimit:
      return kExitCallFailed;
    default:
      return kExitOk;
  }
}

}  // namespace tool
