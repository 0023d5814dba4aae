// linkinit log: a serial capture of the debug image, shown with the names of
// its registers, or compared with the model's trace of a scenario.
#include <algorithm>
#include <iostream>

#include "sim/base/files.h"
#include "sim/base/text.h"
#include "sim/input/capture.h"
#include "sim/input/scenario.h"
#include "sim/models/default_platform.h"
#include "sim/names/annotate.h"
#include "sim/names/describe.h"
#include "sim/run/caller.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/route.h"

namespace tool {

namespace {

// Events shown before a difference, and again from it onwards for each side.
constexpr size_t kContext = 3;
constexpr uint16_t kPostPort = 0x80;

// The note after a line: the register and its fields, or the progress code.
std::string note(const sim::regmap::Buses& buses, const sim::Event& e) {
  // A write to this port is explained by its code alone. A code without a name gives an empty note
  // and does not fall through to the register names.
  if (e.kind == sim::Event::kOut && e.addr == kPostPort) {
    const std::string name = sim::progress_name(uint8_t(e.value));
    return name.empty() ? std::string() : "post code: " + name;
  }
  return sim::regmap::annotate(buses, e);
}

// An empty note adds no "#" either, so an event without an explanation prints just as it was
// formatted.
std::string line_of(const sim::regmap::Buses& buses, const sim::Event& e) {
  std::string s = sim::format_event(e);
  const std::string n = note(buses, e);
  if (!n.empty()) s += "  # " + n;
  return s;
}

sim::Capture read_capture(const std::string& path) {
  return sim::parse_capture(sim::read_input_file(path, "serial capture"), path);
}

// An empty path stands for the built-in platform, which is how show works without a scenario; diff
// has its scenario as a required argument and loads it directly.
sim::Scenario load_or_default(const std::string& path) {
  return path.empty() ? sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName)
                      : sim::load_scenario_file(path);
}

// Prints every traced event under its call, with the line it came from in the capture, and then a
// summary. The scenario serves only to name the registers; nothing is run.
int show(const std::string& capture_path, const std::string& scenario_path) {
  sim::check_paths({capture_path, scenario_path}, {});
  const sim::Capture cap = read_capture(capture_path);
  const sim::regmap::Buses buses = sim::buses_of(load_or_default(scenario_path));
  const auto calls = cap.calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    std::cout << "call " << i + 1 << "\n";
    // Right-aligns the line number to six columns: 42 gets four spaces. The size test keeps the
    // unsigned subtraction from wrapping for numbers of more than six digits.
    for (const sim::CapturedEvent& e : calls[i])
      std::cout << std::string(std::to_string(e.line).size() < 6 ? 6 - std::to_string(e.line).size() : 0, ' ') << e.line
                << "  " << line_of(buses, e.event) << "\n";
  }
  // Relies on the capture holding at least one call, and on that call holding at least one event.
  const auto& last = calls.back().back().event.kind;
  // A whole call ends in a return, a halt or a spin; any other last event means that the capture
  // stopped in mid-call.
  const bool cut = last != sim::Event::kRet && last != sim::Event::kHlt && last != sim::Event::kSpin;
  std::cout << cap.events.size() << " events in " << calls.size() << (calls.size() == 1 ? " call" : " calls")
            << (cut ? " (the last cut short)" : "") << "; " << cap.other << " other lines of " << cap.lines
            << " skipped\n";
  return kExitOk;
}

// Holds its own copy of the event, since the call results it is taken from are gone once the list
// is returned.
struct ModelEvent {
  unsigned call;  // from 1
  sim::Event event;
};

// The model's events: one call, or every call of a boot.
std::vector<ModelEvent> model_events(const sim::Scenario& s, const std::string& route_name, bool boot,
                                     const std::string& what, std::string& failure) {
  auto route = make_route(route_name);
  std::vector<ModelEvent> out;
  // Appends a call's trace even when the call faulted or hit the limit, so the events up to that
  // point can still be compared. The failure text is passed back beside the list, and a later
  // failing call replaces an earlier one.
  auto add = [&](unsigned call, const sim::CallResult& r) {
    for (const sim::Event& e : r.trace) out.push_back({call, e});
    if (r.stop == sim::Stop::kFault || r.stop == sim::Stop::kLimit)
      failure = what + ": call " + std::to_string(call) + " of the model did not end: " + r.fault;
  };
  if (!boot) {
    // A single call starts on a fresh machine with the address and block of the scenario.
    sim::Machine m = sim::make_machine(s);
    add(1, route->call(m, s.address, s.block));
    return out;
  }
  sim::Caller caller(s, *route, sim::CallerOptions{8, false, true});
  const sim::BootReport r = caller.boot();
  for (size_t i = 0; i < r.calls.size(); ++i) add(unsigned(i + 1), r.calls[i].result);
  return out;
}

// Walks both traces to the first event that differs and prints the surroundings of that point.
// Success needs equal traces and a model whose calls all ended.
int diff(const std::string& capture_path, const std::string& scenario_path, const std::string& route_name, bool boot) {
  sim::check_paths({capture_path, scenario_path}, {});
  const sim::Capture cap = read_capture(capture_path);
  const sim::Scenario s = sim::load_scenario_file(scenario_path);
  const sim::regmap::Buses buses = sim::buses_of(s);
  std::string failure;
  const std::vector<ModelEvent> model = model_events(s, route_name, boot, scenario_path, failure);
  const auto& got = cap.events;
  size_t i = 0;
  // Events are compared by their printed text, so whatever the format does not show cannot count
  // as a difference. The walk also stops where the shorter side ends: A B C against A B D stops at
  // index 2, reported as event 3.
  while (i < got.size() && i < model.size() && sim::format_event(got[i].event) == sim::format_event(model[i].event))
    ++i;
  const std::string against = "the model's trace of " + scenario_path + " (" + (boot ? "boot" : "one call") +
                              ", route " + (route_name.empty() ? "native" : route_name) + ")";
  if (i == got.size() && i == model.size()) {
    std::cout << capture_path << ": " << got.size() << " events, the same as " << against << "; " << cap.other
              << " other lines skipped\n";
    // Equal traces are not enough: if a call of the model did not end, the status is still a
    // failure.
    if (!failure.empty()) std::cerr << sim::printable(failure) << "\n";
    return failure.empty() ? kExitOk : kExitCallFailed;
  }

  // When the capture is the side that ran out, its line count stands in for the line of the
  // difference.
  const size_t line = i < got.size() ? got[i].line : cap.lines;
  std::cout << capture_path << ":" << line << ": first difference from " << against << ", at event " << i + 1;
  if (i < model.size()) std::cout << " (call " << model[i].call << ")";
  std::cout << "\n";
  // Picks the configuration access to explain, the model's first because it is the expected one,
  // and the capture's otherwise. If neither is such an access, the register line is left out.
  const sim::Event* reg_event = nullptr;
  if (i < model.size() && (model[i].event.kind == sim::Event::kCfgRead || model[i].event.kind == sim::Event::kCfgWrite))
    reg_event = &model[i].event;
  else if (i < got.size() && (got[i].event.kind == sim::Event::kCfgRead || got[i].event.kind == sim::Event::kCfgWrite))
    reg_event = &got[i].event;
  if (reg_event) {
    // Cuts the address out of the formatted text, where it starts one character later for widths
    // other than 8. These offsets depend on the event format and must change with it.
    const std::string at = sim::format_event(*reg_event).substr(reg_event->width == 8 ? 4 : 5, 11);
    std::cout << "register " << at << ": " << sim::regmap::annotate(buses, *reg_event) << "\n";
  }
  // Earlier events are the same on both sides, so they are printed once, from the capture. At
  // index 10 these are 7, 8 and 9; at index 2 the test starts the loop at 0 instead of wrapping.
  for (size_t k = i > kContext ? i - kContext : 0; k < i; ++k)
    std::cout << "  " << got[k].line << "\t  " << line_of(buses, got[k].event) << "\n";
  // From here on "-" marks the capture and "+" the model. Each loop stops at the end of its own
  // side, and a side with nothing left says so.
  for (size_t k = i; k < std::min(got.size(), i + kContext); ++k)
    std::cout << "  " << got[k].line << "\t- " << line_of(buses, got[k].event) << "\n";
  if (i >= got.size()) std::cout << "  \t- (the capture ends here)\n";
  for (size_t k = i; k < std::min(model.size(), i + kContext); ++k)
    std::cout << "  \t+ " << line_of(buses, model[k].event) << "\n";
  if (i >= model.size())
    std::cout << "  \t+ (the model's trace ends here" << (boot ? ")" : "; --boot compares every call of a boot)")
              << "\n";
  if (!failure.empty()) std::cerr << sim::printable(failure) << "\n";
  return kExitCallFailed;
}

}  // namespace

void add_log_command(CLI::App& app, Runner& run) {
  auto* log = app.add_subcommand("log", "Read a serial capture of the debug image (firmware-debug.bin)");
  log->require_subcommand(1);

  auto* show_cmd = log->add_subcommand("show", "Print the capture's trace lines with their registers' names");
  auto show_capture = std::make_shared<std::string>();
  auto show_scenario = std::make_shared<std::string>();
  show_cmd->add_option("capture", *show_capture, "The console's capture (- for standard input)")
      ->check(file_name())
      ->required();
  show_cmd
      ->add_option("--scenario", *show_scenario,
                   "Scenario whose buses name the agents (default: the built-in default platform)")
      ->check(file_name());
  show_cmd->callback([&run, show_capture, show_scenario] {
    run = [show_capture, show_scenario] { return show(*show_capture, *show_scenario); };
  });

  auto* diff_cmd = log->add_subcommand(
      "diff", "Compare the capture with the model's trace of a scenario; names the first difference (exit status 1)");
  auto capture = std::make_shared<std::string>();
  auto scenario = std::make_shared<std::string>();
  auto route_name = std::make_shared<std::string>();
  auto boot = std::make_shared<bool>(false);
  diff_cmd->add_option("capture", *capture, "The console's capture (- for standard input)")
      ->check(file_name())
      ->required();
  diff_cmd->add_option("scenario", *scenario, "Scenario file (TOML) of the board")->check(file_name())->required();
  diff_cmd->add_flag("--boot", *boot, "Compare with every call of the boot loop, not one call");
  add_route_option(diff_cmd, *route_name);
  diff_cmd->callback([&run, capture, scenario, route_name, boot] {
    run = [capture, scenario, route_name, boot] { return diff(*capture, *scenario, *route_name, *boot); };
  });
}

}  // namespace tool
