#include <iostream>

#include "commands.h"
#include "files.h"
#include "native.h"
#include "route.h"
#include "scenario.h"

namespace tool {

void add_trace_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand("trace", "Run one call of run_link_init and print its access trace");
  auto scenario = std::make_shared<std::string>();
  auto host_out = std::make_shared<std::string>();
  auto route_name = std::make_shared<std::string>();
  cmd->add_option("scenario", *scenario, "Scenario file (TOML)")->required();
  cmd->add_option(
      "--host-out", *host_out,
      "Write the final HostBlock bytes to this file (- for standard output; exit status 74 when writing fails)");
  add_route_option(cmd, *route_name);
  cmd->callback([&run, scenario, host_out, route_name] {
    run = [scenario, host_out, route_name]() -> int {
      sim::check_paths({*scenario}, {*host_out});
      return trace_one_call(sim::load_scenario_file(*scenario), *route_name, *host_out, *scenario);
    };
  });
}

int trace_one_call(const sim::Scenario& s, const std::string& route_name, const std::string& host_out,
                   const std::string& what) {
  sim::Machine m = sim::make_machine(s);
  auto route = make_route(route_name);
  sim::CallResult r = route->call(m, s.address, s.block);
  const bool failed = r.stop == sim::Stop::kFault || r.stop == sim::Stop::kLimit;
  if (!failed && !host_out.empty())
    sim::write_output_file(host_out, std::string_view(reinterpret_cast<const char*>(r.block.data()), r.block.size()));
  std::cout << sim::format_trace(r.trace) << std::flush;
  if (failed) {
    std::cerr << what << ": the call did not end: " << r.fault << "\n";
    return kExitCallFailed;
  }
  return kExitOk;
}

}  // namespace tool
