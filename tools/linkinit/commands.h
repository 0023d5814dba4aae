// The subcommands of the linkinit command, each a few lines over the simulator.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/input/scenario.h"
#include "sim/run/caller.h"
#include "tools/linkinit/trace_filter.h"

namespace tool {

// Exit statuses shared by the subcommands.
enum Exit : int {
  kExitOk = 0,
  kExitCallFailed = 1,    // the call faulted or ran past its access limit
  kExitUsage = 2,         // bad command line, unreadable or malformed input
  kExitFatalHalt = 3,     // boot: the processor stopped in the fatal halt
  kExitBootLoop = 4,      // boot: no complete call within the call limit
  kExitStopped = 5,       // boot: a call stopped early on its run flags and asked for no reset
  kExitUnavailable = 69,  // a program the command runs (graphviz's dot) is missing or failed
  kExitWriteError = 74,   // an output file or standard output could not be written (the disk is full)
};

// A command line the command cannot run: the option or argument and what
// it expected ("--kinds: \"x\" is no fault kind; expected one of ...").
// Exit status kExitUsage, as for any bad command line.
class CommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The check of a file named on the command line. An empty name names no
// file: it is refused, where taking it as "not given" would read the
// default platform or image, or write nothing, and exit 0.
inline CLI::Validator file_name() {
  return CLI::Validator(
      [](const std::string& v) {
        return v.empty() ? std::string("expected a file name, found an empty one") : std::string();
      },
      "");
}

// Each subcommand registers itself and sets `run` to what it does.
using Runner = std::function<int()>;
void add_trace_command(CLI::App& app, Runner& run);
void add_decode_command(CLI::App& app, Runner& run);
void add_replay_command(CLI::App& app, Runner& run);
void add_dump_regs_command(CLI::App& app, Runner& run);
void add_topo_command(CLI::App& app, Runner& run);
void add_boot_command(CLI::App& app, Runner& run);
void add_image_command(CLI::App& app, Runner& run);
void add_log_command(CLI::App& app, Runner& run);
void add_diff_command(CLI::App& app, Runner& run);
void add_faults_command(CLI::App& app, Runner& run);
void add_options_command(CLI::App& app, Runner& run);
void add_config_space_command(CLI::App& app, Runner& run);

// What trace and replay take beside their input.
struct TraceArgs {
  std::string route, host_out;
  bool json = false;
  TraceFilter filter;
  bool strict = false;       // warnings are errors: replay's findings, a [cpu] QEMU cannot give
  double qemu_timeout = 30;  // --route qemu: seconds for QEMU to finish the call
  // Replay: what the call read that its inputs did not give, as warnings,
  // or with `strict` as errors that stop the command before any output.
  std::function<std::vector<std::string>(const std::vector<sim::Event>&)> check;
  // Replay: boot's block for the call (progress, ended, why, outcome,
  // topology) after the trace, or instead of it with `summary_only`.
  bool summary = false, summary_only = false;
};
// Adds --host-out, --json, --route and the trace filters.
void add_trace_args(CLI::App* cmd, TraceArgs& a);

// One call of the scenario on the route of `a`: writes the final HostBlock
// to host_out (when given) and prints the trace, as text or as the JSON
// document of `command` with the keys of `input` (what it ran on); a call
// that faulted names `what` in its message and returns kExitCallFailed.
int trace_one_call(const sim::Scenario& s, const TraceArgs& a, const std::string& what, const std::string& command,
                   const nlohmann::ordered_json& input);

// The same call booted in QEMU behind the example caller (cmd_qemu.cpp):
// prints the post codes and the ending as trace lines and the registers the
// call changed, and compares all of it and the block with the native route.
int qemu_one_call(const sim::Scenario& s, const TraceArgs& a, const std::string& what);

// One call's block as boot prints it, then the topology it left.
void print_call_summary(std::ostream& os, const sim::CallReport& c, const std::vector<uint8_t>& block,
                        uint32_t block_phys);

// Boot's exit status for how a boot ended.
int boot_exit_status(sim::BootEnd e);

// The exit statuses each command lists at the end of its --help.
inline constexpr const char* kCallExitStatuses =
    "Exit status: 0 the call returned, or halted after resetting the platform itself; 1 it faulted or ran past its "
    "access limit; 2 a bad command line or input (with --strict also a warning); 3 it stopped in the fatal halt; 74 "
    "an output could not be written.";
inline constexpr const char* kBootExitStatuses =
    "Exit status: 0 complete; 1 a call faulted, ran past its access limit or halted without a reset; 2 a bad command "
    "line or input; 3 fatal halt; 4 boot loop (no complete call within --max-calls); 5 a call stopped on its "
    "run_flags and asked for no reset; 74 an output could not be written.";
inline constexpr const char* kTopoExitStatuses =
    "Exit status: as trace for the one call, or as boot for a boot (the picture is drawn either way): 0 the call "
    "returned or the boot completed; 1 a call failed (nothing drawn); 2 a bad command line or input; 3 fatal halt; "
    "4 boot loop; 5 stopped on run_flags; 69 graphviz's dot is missing or failed; 74 an output could not be written.";

// How one call ended, in boot's exit statuses: 3 for the fatal halt, 1 for
// a fault or the access limit, 0 for a return or the halt after the module's
// own platform reset.
int call_exit_status(sim::Stop stop);

// Each to standard error as "linkinit: warning: FILE:LINE: KEY: ...".
void print_warnings(const std::vector<std::string>& warnings);

}  // namespace tool
