#include <cstdio>
#include <iostream>

#include "core/codes.h"
#include "sim/base/files.h"
#include "sim/base/hex.h"
#include "sim/base/text.h"
#include "sim/engine/native.h"
#include "sim/input/scenario.h"
#include "sim/models/default_platform.h"
#include "sim/models/description.h"
#include "sim/names/describe.h"
#include "sim/report/topology.h"
#include "sim/run/caller.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/json.h"
#include "tools/linkinit/route.h"

namespace tool {

namespace {

// How the call ended, in the words of the scratch registers it left.
std::string ending(sim::Stop stop, uint32_t progress, uint32_t fatal) {
  std::string s =
      std::string("ending in ") + sim::stop_name(stop) + ", progress scratch register " + sim::hex(progress, 8);
  if (std::string name = sim::progress_name(uint8_t(progress >> 24)); !name.empty()) s += " (" + name + ")";
  const uint8_t byte2 = uint8_t(progress >> 16);
  if (byte2 == linkinit::exit_code::kRateChange || byte2 == linkinit::exit_code::kRunFlag1)
    s += ", " + sim::progress_name(byte2);
  if (stop == sim::Stop::kSpin) s += ", fatal " + sim::hex(fatal >> 24, 2) + " " + sim::hex((fatal >> 16) & 0xFF, 2);
  return s;
}

// The call leaves its progress at offset 0x9C of this function and its fatal codes at 0xA0. Both
// are read from the machine after the call has ended.
constexpr sim::Bdf kScratch = sim::make_bdf(0, 20, 1);

// The [platform]'s wires, each cable once from its lower end.
std::vector<std::pair<sim::LinkEnd, sim::LinkEnd>> described_cables(const sim::PlatformDescription& p) {
  std::vector<std::pair<sim::LinkEnd, sim::LinkEnd>> out;
  for (unsigned a = 0; a < sim::kAgents; ++a) {
    if (!p.agents[a].defined) continue;
    for (unsigned l = 0; l < sim::kLinksPerAgent; ++l) {
      const sim::LinkDesc& d = p.agents[a].links[l];
      // Both ends of a cable name each other, so it is kept only where the far end is higher. A
      // cable from agent 0 link 1 to agent 2 link 0 is added at agent 0 and skipped at agent 2.
      // Within one agent the link numbers decide, and the strict comparison leaves out a link
      // wired to itself.
      if (d.wired && (d.far.agent > a || (d.far.agent == a && d.far.link > l)))
        out.push_back({sim::LinkEnd{a, l}, sim::LinkEnd{d.far.agent, d.far.link}});
    }
  }
  return out;
}

// One call: what discovery found on this call.
bool one_call(const sim::Scenario& s, sim::Route& route, sim::Topology& t, std::string& fault, int& status) {
  sim::Machine m = sim::make_machine(s);
  // Only the final block and the scratch registers are used here, so no trace needs recording.
  m.set_tracing(false);
  const sim::CallResult r = route.call(m, s.address, s.block);
  // After a fault or the access limit the block may be half written, so no topology is read from
  // it. A fatal spin is still drawn, with its own exit status.
  if (r.stop == sim::Stop::kFault || r.stop == sim::Stop::kLimit) {
    fault = r.fault;
    return false;
  }
  status = call_exit_status(r.stop);
  t = sim::read_topology(r.block, s.address);
  t.caption = "after one call " + ending(r.stop, m.peek_config(kScratch, 0x9C, 4), m.peek_config(kScratch, 0xA0, 4));
  if (s.platform) t.caption += "; before any reset: links that train at a reset are not up yet (--boot shows them)";
  return true;
}

// A boot: what discovery found on the last call, after the resets before it.
bool booted(const sim::Scenario& s, sim::Route& route, sim::Topology& t, std::string& fault, int& status) {
  sim::Caller caller(s, route);
  const sim::BootReport rep = caller.boot();
  // A failed boot whose last call halted is still drawn, since that call reached an end; its
  // status still comes from the boot's end. Other failures give up with the boot's reason. Both
  // this test and the caption need at least one call in the report.
  if (rep.end == sim::BootEnd::kFailed && rep.calls.back().result.stop != sim::Stop::kHlt) {
    fault = rep.why;
    return false;
  }
  const sim::CallReport& last = rep.calls.back();
  status = boot_exit_status(rep.end);
  // The block is taken from the caller, not from the scenario, because the scenario holds only the
  // starting block.
  t = sim::read_topology(caller.block(), caller.block_address());
  t.caption = "after call " + std::to_string(last.number) + " of a boot (" + sim::boot_end_name(rep.end) + "), " +
              ending(last.result.stop, last.progress_register, last.fatal_history);
  return true;
}

}  // namespace

void add_topo_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand("topo", "Show the topology discovery leaves after one call, as text, DOT or SVG");
  auto scenario = std::make_shared<std::string>();
  auto format = std::make_shared<std::string>("text");
  auto output = std::make_shared<std::string>();
  auto route_name = std::make_shared<std::string>();
  auto boot = std::make_shared<bool>(false);
  auto json = std::make_shared<bool>(false);
  cmd->add_option("scenario", *scenario,
                  "Scenario file (TOML), - for standard input; the built-in default platform without one")
      ->check(file_name());
  auto one = std::make_shared<bool>(false);
  auto* boot_opt = cmd->add_flag("--boot", *boot,
                                 "Boot the platform (calls with the resets they ask for) and show the last call's; "
                                 "the default for a scenario with a [platform]");
  cmd->add_flag("--one-call", *one,
                "Show what the first call finds, before any reset has trained the links (the default without a "
                "[platform])")
      ->excludes(boot_opt);
  cmd->add_option("--format", *format, "text, dot, or svg (through graphviz's dot)")
      ->check(CLI::IsMember({"text", "dot", "svg"}))
      ->capture_default_str();
  auto* format_opt = cmd->get_option("--format");
  cmd->add_flag("--json", *json, "Print a JSON document (docs/json.md) instead of a drawing")->excludes(format_opt);
  cmd->add_option("--output,-o", *output,
                  "Write to this file instead of standard output (exit status 74 when writing fails)")
      ->check(file_name());
  add_route_option(cmd, *route_name);
  cmd->footer(kTopoExitStatuses);
  cmd->callback([&run, scenario, boot, one, format, output, route_name, json] {
    run = [scenario, boot, one, format, output, route_name, json]() -> int {
      std::vector<std::string> inputs = route_inputs(*route_name);
      inputs.push_back(*scenario);
      sim::check_paths(inputs, {*output});
      const sim::Scenario s = scenario->empty()
                                  ? sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName)
                                  : sim::load_scenario_file(*scenario);
      print_warnings(s.warnings);
      auto route = make_route(*route_name);
      sim::Topology t;
      std::string fault;
      int status = kExitOk;
      // Chip models train their links only at a reset: one call of a
      // [platform] shows them before training, so a boot is the default.
      const bool boot_it = *boot || (s.platform && !*one);
      if (!(boot_it ? booted(s, *route, t, fault, status) : one_call(s, *route, t, fault, status))) {
        std::cerr << sim::printable(s.source) << ": the call did not end: " << sim::printable(fault) << "\n";
        return kExitCallFailed;
      }
      if (s.platform) t.described = described_cables(*s.platform);
      std::string text;
      if (*json) {
        Json doc = json_document("topo");
        doc["scenario"] = scenario->empty() ? std::string(sim::kDefaultPlatformName) : *scenario;
        doc["route"] = *route_name;
        doc["boot"] = boot_it;
        doc["warnings"] = warnings_json(s.warnings);  // the document repeats what standard error got
        doc["topology"] = topology_json(t);
        text = json_text(doc, 2);
      }
      try {
        if (text.empty())
          text = *format == "text"  ? sim::topology_text(t)
                 : *format == "dot" ? sim::topology_dot(t)
                                    : sim::svg_from_dot(sim::topology_dot(t));
      } catch (const sim::TopologyError& e) {
        std::cerr << "linkinit topo: " << sim::printable(e.what()) << "\n";
        return kExitUnavailable;
      }
      sim::write_output_file(output->empty() ? "-" : *output, text);
      return status;
    };
  });
}

}  // namespace tool
