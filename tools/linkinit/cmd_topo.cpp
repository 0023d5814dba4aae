#include <cstdio>
#include <iostream>

#include "commands.h"
#include "describe.h"
#include "native.h"
#include "route.h"
#include "scenario.h"
#include "topology.h"

namespace tool {

namespace {

// How the call ended, in the words of the scratch registers it left.
std::string caption_of(sim::Machine& m, const sim::CallResult& r) {
  const sim::Bdf scratch = sim::make_bdf(0, 20, 1);
  const uint32_t progress = m.peek_config(scratch, 0x9C, 4);
  char buf[160];
  std::snprintf(buf, sizeof buf, "after one call ending in %s, progress scratch register %08x", sim::stop_name(r.stop),
                progress);
  std::string s = buf;
  if (std::string name = sim::progress_name(uint8_t(progress >> 24)); !name.empty()) s += " (" + name + ")";
  if (r.stop == sim::Stop::kSpin) {
    const uint32_t fatal = m.peek_config(scratch, 0xA0, 4);
    std::snprintf(buf, sizeof buf, ", fatal %02x %02x", fatal >> 24, (fatal >> 16) & 0xFF);
    s += buf;
  }
  return s;
}

}  // namespace

void add_topo_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand("topo", "Show the topology discovery leaves after one call, as text, DOT or SVG");
  auto scenario = std::make_shared<std::string>();
  auto format = std::make_shared<std::string>("text");
  auto output = std::make_shared<std::string>();
  auto route_name = std::make_shared<std::string>();
  cmd->add_option("scenario", *scenario, "Scenario file (TOML)")->required();
  cmd->add_option("--format", *format, "text, dot, or svg (through graphviz's dot)")
      ->check(CLI::IsMember({"text", "dot", "svg"}))
      ->capture_default_str();
  cmd->add_option("--output,-o", *output, "Write to this file instead of standard output");
  add_route_option(cmd, *route_name);
  cmd->callback([&run, scenario, format, output, route_name] {
    run = [scenario, format, output, route_name]() -> int {
      sim::Scenario s = sim::load_scenario_file(*scenario);
      sim::Machine m = sim::make_machine(s);
      auto route = make_route(*route_name);
      m.set_tracing(false);
      const sim::CallResult r = route->call(m, s.address, s.block);
      if (r.stop == sim::Stop::kFault || r.stop == sim::Stop::kLimit) {
        std::cerr << *scenario << ": the call did not end: " << r.fault << "\n";
        return kExitCallFailed;
      }
      sim::Topology t = sim::read_topology(r.block, s.address);
      t.caption = caption_of(m, r);
      std::string text;
      try {
        text = *format == "text" ? sim::topology_text(t) : *format == "dot" ? sim::topology_dot(t)
                                                                           : sim::svg_from_dot(sim::topology_dot(t));
      } catch (const sim::TopologyError& e) {
        std::cerr << "linkinit topo: " << e.what() << "\n";
        return kExitUnavailable;
      }
      if (output->empty())
        std::cout << text << std::flush;
      else
        write_file_atomically(*output, text.data(), text.size());
      return kExitOk;
    };
  });
}

}  // namespace tool
