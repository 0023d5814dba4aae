#include <cctype>
#include <iostream>

#include "sim/base/files.h"
#include "sim/base/text.h"
#include "sim/engine/native.h"
#include "sim/engine/trace.h"
#include "sim/input/lspci.h"
#include "sim/names/annotate.h"
#include "sim/report/replay_check.h"
#include "sim/run/caller.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/json.h"
#include "tools/linkinit/route.h"

namespace tool {

void add_replay_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand("replay", "Run one call on registers captured with lspci -xxxx and print its trace");
  auto dumps = std::make_shared<std::vector<std::string>>();
  auto options = std::make_shared<std::string>();
  auto args = std::make_shared<TraceArgs>();
  cmd->add_option("dumps", *dumps, "lspci -xxxx dumps (with or without the domain prefix)")->required();
  cmd->add_option("--options", *options,
                  "Scenario file with [host], [cpu] and [regs]; its [regs] dwords replace the dumps' bytes");
  add_trace_args(cmd, *args);
  auto* summary = cmd->add_flag("--summary", args->summary_only,
                                "Print boot's block for the call (progress, ended, why, outcome, topology) "
                                "instead of the trace; without it the block follows the trace");
  summary->excludes(cmd->get_option("--json"));
  cmd->footer(kCallExitStatuses);
  cmd->callback([&run, dumps, options, args] {
    run = [dumps, options, args]() -> int {
      std::vector<std::string> inputs = route_inputs(args->route);
      inputs.insert(inputs.end(), dumps->begin(), dumps->end());
      inputs.push_back(*options);
      sim::check_paths(inputs, {args->host_out});
      const Json input{{"dumps", *dumps}, {"options", options->empty() ? Json() : Json(*options)}};
      auto coverage = std::make_shared<sim::DumpCoverage>();
      const sim::Scenario s = sim::replay_scenario(*dumps, *options, coverage.get());
      TraceArgs a = *args;
      a.summary = !a.json;
      a.check = [coverage, given = s.regs.given(), buses = sim::buses_of(s)](const std::vector<sim::Event>& trace) {
        return sim::replay_findings(*coverage, given, trace, buses);
      };
      return trace_one_call(s, a, "linkinit replay", "replay", input);
    };
  });
}

// Prints a scenario's configuration space as lspci -xxxx would show it: as
// the board powers on, or as a boot left it, to compare with a board's dumps.
void add_dump_regs_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand(
      "dump-regs",
      "Print a scenario's configuration space in lspci -xxxx form: at power-on, or after call N or the whole boot");
  auto scenario = std::make_shared<std::string>();
  auto buses = std::make_shared<std::vector<std::string>>();
  cmd->add_option("scenario", *scenario, "Scenario file (TOML)")->required();
  cmd->add_option("--bus", *buses, "Only the functions on these buses (two hex digits each)")
      ->check([](const std::string& v) {
        return v.size() == 2 && isxdigit(uint8_t(v[0])) && isxdigit(uint8_t(v[1])) ? std::string()
                                                                                   : "expected a bus as two hex digits";
      });
  auto domain = std::make_shared<bool>(false);
  cmd->add_flag("--domain", *domain, "Prefix each function with domain 0000, as lspci -D prints it");
  auto after_call = std::make_shared<unsigned>(0);
  auto after_boot = std::make_shared<bool>(false);
  auto* call_opt = cmd->add_option("--after-call", *after_call,
                                   "Boot and dump what call N left, before the reset it asks for (native route)")
                       ->check(CLI::Range(1u, 1000u));
  cmd->add_flag("--after-boot", *after_boot, "Boot to the end (up to 8 calls) and dump what the last call left")
      ->excludes(call_opt);
  cmd->footer("Exit status: 0 dumped (whatever the boot's end); 2 a bad command line or input.");
  cmd->callback([&run, scenario, buses, domain, after_call, after_boot] {
    run = [scenario, buses, domain, after_call, after_boot]() -> int {
      sim::Scenario s = sim::load_scenario_file(*scenario);
      print_warnings(s.warnings);
      sim::NativeRoute route;
      std::unique_ptr<sim::Caller> caller;
      std::string when;  // empty: at power-on, as the bundled dump sets were made
      if (*after_call || *after_boot) {
        // The last call does not get its reset, so the dump is what that call left.
        caller =
            std::make_unique<sim::Caller>(s, route, sim::CallerOptions{*after_boot ? 8u : *after_call, false, false});
        const sim::BootReport r = caller->boot();
        when = " after call " + std::to_string(r.calls.size()) + " of a boot (" + sim::boot_end_name(r.end) + ")";
        if (*after_call && r.calls.size() < *after_call)
          std::cerr << sim::printable(*scenario) << ": the boot ended after call " << r.calls.size() << " ("
                    << sim::boot_end_name(r.end) << "); dumping what that call left\n";
      }
      sim::Machine fresh = caller ? sim::Machine(0, {}, {}) : sim::make_machine(s);
      sim::Machine& m = caller ? caller->machine() : fresh;
      sim::RegisterFile out;
      for (sim::Bdf b : m.regs().functions()) {
        bool wanted = buses->empty();
        for (const std::string& bus : *buses) wanted = wanted || sim::bdf_bus(b) == std::stoul(bus, nullptr, 16);
        if (!wanted) continue;
        out.define(b);
        for (unsigned off = 0; off < sim::RegisterFile::kFunctionSize; off += 4)
          out.write32(b, off, m.peek_config(b, off, 4));
      }
      std::string command = "linkinit dump-regs " + *scenario;
      for (const std::string& bus : *buses) command += " --bus " + bus;
      if (*domain) command += " --domain";
      if (*after_call) command += " --after-call " + std::to_string(*after_call);
      if (*after_boot) command += " --after-boot";
      std::cout << sim::format_lspci(
          out, {"Produced by `" + command + "`", "from the simulator" + when + ", not captured on a board."}, *domain);
      return kExitOk;
    };
  });
}

}  // namespace tool
