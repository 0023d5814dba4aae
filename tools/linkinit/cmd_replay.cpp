#include <cctype>
#include <iostream>

#include "annotate.h"
#include "commands.h"
#include "files.h"
#include "json.h"
#include "lspci.h"
#include "native.h"
#include "replay_check.h"
#include "route.h"
#include "trace.h"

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

// Prints a scenario's register file as lspci -xxxx would show it, to make
// dump sets from the simulator. Not listed in the help.
void add_dump_regs_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand("dump-regs", "Print a scenario's registers in lspci -xxxx form");
  cmd->group("");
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
  cmd->callback([&run, scenario, buses, domain] {
    run = [scenario, buses, domain]() -> int {
      sim::Scenario s = sim::load_scenario_file(*scenario);
      sim::Machine m = sim::make_machine(s);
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
      std::cout << sim::format_lspci(
          out, {"Produced by `" + command + "`", "from the simulator, not captured on a board."}, *domain);
      return kExitOk;
    };
  });
}

}  // namespace tool
