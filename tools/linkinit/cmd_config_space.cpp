// linkinit config-space: the file that stands behind the configuration
// window for a scenario, for a team's own caller booted in QEMU, and the
// QEMU arguments that place it.
#include <filesystem>
#include <iostream>

#include "sim/base/files.h"
#include "sim/base/hex.h"
#include "sim/base/text.h"
#include "sim/engine/layout.h"
#include "tools/linkinit/commands.h"

#ifdef LINKINIT_HAVE_QEMU
#include "qemu/window.h"
#endif

namespace tool {

namespace {

#ifdef LINKINIT_HAVE_QEMU
// The top of the PCI hole below 4 GiB on q35: the I/O APIC and what follows.
constexpr uint64_t kPciHoleEnd = 0xFEC00000;

#endif

}  // namespace

void add_config_space_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand(
      "config-space",
      "Write the configuration space file of a scenario for QEMU and print the arguments that place it");
  struct Args {
    std::string scenario, out;
  };
  // The options live in shared storage because this function returns before they are filled: CLI11
  // writes into them while it parses, and the job stored in run reads them later still.
  auto a = std::make_shared<Args>();
  cmd->add_option("scenario", a->scenario, "Register-file scenario (TOML), - for standard input")
      ->check(file_name())
      ->required();
  cmd->add_option("-o,--output", a->out,
                  "The file to write: 256 MiB, sparse; replaced as a whole, never half-written (exit status 74 when "
                  "writing fails)")
      ->check(file_name())
      ->required();
  cmd->footer(
      "The printed arguments add a memory device at bus 0, device 0x10 whose 64-bit BAR 2 presents the file; the "
      "caller programs BAR 2 to host.ecam_base and sets memory decoding in the command register "
      "(docs/integration.md). Exit status: 0 written; 2 a bad command line or scenario; 74 the file could not be "
      "written.");
  cmd->callback([&run, a] {
    run = [a]() -> int {
#ifndef LINKINIT_HAVE_QEMU
      // The subcommand stays registered in a build without QEMU, so the help still lists it and
      // its options are still checked; only running it ends in this error.
      throw std::runtime_error("config-space: this build has no QEMU route (LINKINIT_FIRMWARE off)");
#else
      sim::check_paths({a->scenario}, {a->out});
      const sim::Scenario s = sim::load_scenario_file(a->scenario);
      if (s.platform)
        throw sim::InputError(a->scenario +
                              ": [platform]: chip models run in the simulator; config-space writes a register-file "
                              "scenario's [regs]");
      const uint32_t ecam = s.host().ecam_base;
      // A PCI BAR is aligned to its own size, so the 256 MiB window may start at 0xE0000000 but
      // not at 0xE8000000.
      if (ecam % sim::kConfigWindowSize != 0)
        throw sim::InputError(a->scenario + ": host.ecam_base: " + sim::hex0x(ecam, 8) +
                              " is not a multiple of 256 MiB, which the memory device's BAR needs");
      // The sum is taken in 64 bits: 0xF0000000 plus 256 MiB is 0x100000000, which 32 bits would
      // wrap to 0 and let through. A base of 0xE0000000 ends at 0xEFFFFFFF and passes.
      if (uint64_t(ecam) + sim::kConfigWindowSize > kPciHoleEnd)
        throw sim::InputError(a->scenario + ": host.ecam_base: the window at " + sim::hex0x(ecam, 8) + ".." +
                              sim::hex0x(uint64_t(ecam) + sim::kConfigWindowSize - 1, 8) +
                              " runs into the I/O APIC, local APIC and flash from " + sim::hex0x(kPciHoleEnd, 8));
      print_warnings(s.warnings);
      // The file comes before any output, so a write that throws prints no arguments.
      sim::write_regular_output_file(a->out, [&s](int fd) { return qemu::write_window(fd, s); });
      // The path is made absolute so that the printed line works from any directory. Each argument
      // passes through shell_word before it is joined, which keeps the joining spaces the only
      // separators.
      std::string line;
      for (const std::string& w : qemu::window_arguments(std::filesystem::absolute(a->out).string()))
        line += (line.empty() ? "" : " ") + sim::shell_word(w);
      std::cout << line << "\n";
      return kExitOk;
#endif
    };
  });
}

}  // namespace tool
