#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <stdexcept>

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

namespace {

// The dumps the command line names. A folder stands for the lspci dumps in
// it (*.txt, *.lspci, in name order) and, without --options, its
// options.toml; a TOML file among the dumps (what DIR/* brings along) is a
// scenario or options file, refused by name before anything is read.
std::vector<std::string> dump_files(const std::vector<std::string>& args, std::string& options) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::string folder_options;
  for (const std::string& a : args) {
    std::error_code ec;
    if (fs::is_directory(a, ec)) {
      std::vector<std::string> in;
      for (fs::directory_iterator it(a, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        // Anything by a dump's name but a folder is meant as a dump: a link
        // to a dump that has gone is refused by its reader, not skipped.
        std::error_code kind;
        if ((ext == ".txt" || ext == ".lspci") && !it->is_directory(kind)) in.push_back(it->path().string());
      }
      if (ec) throw std::runtime_error(a + ": cannot read the folder: " + ec.message());
      if (in.empty()) throw std::runtime_error(a + ": no lspci dumps (*.txt, *.lspci) in this folder");
      std::sort(in.begin(), in.end());
      out.insert(out.end(), in.begin(), in.end());
      // An options.toml that cannot be read is refused by its reader, not
      // skipped: without it the dumps would replay on other options.
      const std::string here = (fs::path(a) / "options.toml").string();
      if (fs::exists(fs::symlink_status(here, ec))) {
        if (!folder_options.empty() && options.empty())
          throw std::runtime_error(here + ": a second folder with options (the first: " + folder_options +
                                   "): give the one to use with --options");
        folder_options = here;
      }
      continue;
    }
    if (fs::path(a).extension() == ".toml")
      throw std::runtime_error(a +
                               ": a TOML file, not an lspci dump: give options with --options, or name the "
                               "folder of the dumps (linkinit replay DIR reads its dumps and options.toml)");
    out.push_back(a);
  }
  if (options.empty()) options = folder_options;
  return out;
}

}  // namespace

void add_replay_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand("replay", "Run one call on registers captured with lspci -xxxx and print its trace");
  auto dumps = std::make_shared<std::vector<std::string>>();
  auto options = std::make_shared<std::string>();
  auto args = std::make_shared<TraceArgs>();
  cmd->add_option("dumps", *dumps,
                  "lspci -xxxx dumps (with or without the domain prefix), or a folder: its *.txt and *.lspci "
                  "dumps, with its options.toml as --options")
      ->check(file_name())
      ->required();
  cmd->add_option("--options", *options,
                  "Scenario file with [host], [cpu] and [regs]; its [regs] dwords replace the dumps' bytes")
      ->check(file_name());
  add_trace_args(cmd, *args);
  auto* summary = cmd->add_flag("--summary", args->summary_only,
                                "Print boot's block for the call (progress, ended, why, outcome, topology) "
                                "instead of the trace; without it the block follows the trace");
  summary->excludes(cmd->get_option("--json"));
  cmd->footer(kCallExitStatuses);
  cmd->callback([&run, dumps, options, args] {
    run = [dumps, options, args]() -> int {
      std::string options_path = *options;
      const std::vector<std::string> files = dump_files(*dumps, options_path);
      std::vector<std::string> inputs = route_inputs(args->route);
      inputs.insert(inputs.end(), files.begin(), files.end());
      inputs.push_back(options_path);
      sim::check_paths(inputs, {args->host_out});
      const Json input{{"dumps", files}, {"options", options_path.empty() ? Json() : Json(options_path)}};
      auto coverage = std::make_shared<sim::DumpCoverage>();
      const sim::Scenario s = sim::replay_scenario(files, options_path, coverage.get());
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
  cmd->add_option("scenario", *scenario, "Scenario file (TOML)")->check(file_name())->required();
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
