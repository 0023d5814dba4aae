// linkinit options: a scenario's [host] as the options a board's firmware
// compiles in, so that the board is described once, checked on the
// simulator and built into the firmware from the same file.
#include <iostream>

#include "sim/base/files.h"
#include "sim/input/host_options.h"
#include "tools/linkinit/commands.h"

namespace tool {

void add_options_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand(
      "options", "Print a scenario's [host] options as a C initializer of LinkinitHostBlock, or as TOML");
  struct Args {
    std::string scenario, format = "c", name = "LINKINIT_BOARD_OPTIONS", out;
  };
  auto a = std::make_shared<Args>();
  cmd->add_option("scenario", a->scenario, "Scenario file (TOML), - for standard input")
      ->check(file_name())
      ->required();
  cmd->add_option("--format", a->format,
                  "c: a C99 designated initializer of the options part of LinkinitHostBlock, as a macro; toml: the "
                  "[host] tables of a scenario file")
      ->check(CLI::IsMember({"c", "toml"}))
      ->capture_default_str();
  cmd->add_option("--name", a->name, "--format c: the macro's name")->capture_default_str();
  cmd->add_option("-o,--output", a->out,
                  "Write to this file instead of standard output (exit status 74 when writing fails)")
      ->check(file_name());
  cmd->footer(
      "Options that are 0 are left out; the output area is not printed (the caller clears it before every call), "
      "and a scenario that sets it gets a warning. Exit status: 0 printed; 2 a bad command line or scenario; 74 the "
      "output could not be written.");
  cmd->callback([&run, a] {
    run = [a]() -> int {
      if (!sim::is_c_identifier(a->name))
        throw CommandLineError("--name: " + a->name +
                               ": expected a C macro name (a letter or _, then letters, digits and _)");
      sim::check_paths({a->scenario}, {a->out});
      const sim::Scenario s = sim::load_scenario_file(a->scenario);
      print_warnings(s.warnings);
      for (const std::string& f : sim::output_fields_set(s))
        print_warnings({a->scenario + ": " + f +
                        ": an output field, which the caller clears before every call; "
                        "left out of the options"});
      const std::string text =
          a->format == "c" ? sim::host_options_c(s, a->name, a->scenario) : sim::host_options_toml(s, a->scenario);
      if (a->out.empty())
        std::cout << text;
      else
        sim::write_output_file(a->out, text);
      return kExitOk;
    };
  });
}

}  // namespace tool
