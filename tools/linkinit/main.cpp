// linkinit: boot a simulated platform, trace a call, decode a register value,
// draw the topology, replay a board's register dump.
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "files.h"
#include "scenario.h"

int main(int argc, char** argv) {
  CLI::App app{"linkinit: the link initialisation module on a simulated platform"};
  app.footer("Exit status 2: a bad command line or input; 74: an output file could not be written.");
  app.require_subcommand(1);
  tool::Runner run;
  tool::add_trace_command(app, run);
  tool::add_decode_command(app, run);
  tool::add_replay_command(app, run);
  tool::add_dump_regs_command(app, run);
  tool::add_topo_command(app, run);
  tool::add_boot_command(app, run);
  tool::add_image_command(app, run);
  int status = tool::kExitOk;
  try {
    app.parse(argc, argv);
    status = run ? run() : tool::kExitOk;
  } catch (const CLI::ParseError& e) {
    status = app.exit(e) == 0 ? tool::kExitOk : tool::kExitUsage;
  } catch (const sim::OutputError& e) {
    std::cerr << "linkinit: " << e.what() << "\n";
    return tool::kExitWriteError;
  } catch (const std::exception& e) {
    std::cerr << "linkinit: " << e.what() << "\n";
    status = tool::kExitUsage;
  }
  return status;
}
