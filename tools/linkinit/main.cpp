// linkinit: boot a simulated platform, trace a call, decode a register value,
// draw the topology, replay a board's register dump.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "sim/base/files.h"
#include "sim/base/text.h"
#include "sim/input/scenario.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/json.h"
#include "tools/linkinit/version.h"

namespace {

// The subcommand named on the command line, for the error document.
std::string command_of(const CLI::App& app, int argc, char** argv) {
  for (const CLI::App* sub : app.get_subcommands()) return sub->get_name();
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') return argv[i];
  return "";
}

int fail(const std::string& message, int status, bool json, const std::string& command) {
  std::cerr << "linkinit: " << sim::printable(message) << "\n";
  if (json) tool::print_json(std::cout, tool::json_error(command, message, status));
  return status;
}

// A closed standard stream would hand its number to the next file opened, and
// the trace would land in an output file. Park a descriptor there that fails
// every write, so the loss is reported instead.
void occupy_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int parked = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
      if (parked >= 0 && parked != fd) {
        ::dup2(parked, fd);
        ::close(parked);
      }
    }
}

// Everything printed has reached the file or pipe; as a careful Unix tool
// does, a full disk or a closed pipe is an error, not a success.
bool standard_output_written() {
  std::cout.flush();
  bool ok = std::cout.good() && !std::ferror(stdout);
  int err = errno;
  // What is still buffered goes out here; its error is the most telling.
  if (std::fclose(stdout) != 0) {
    ok = false;
    err = errno;
  }
  if (ok) return true;
  std::cerr << "linkinit: standard output: write error: " << std::strerror(err ? err : EIO) << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) try {
  occupy_closed_standard_streams();
  CLI::App app{"linkinit: the link initialisation module on a simulated platform"};
  app.footer("Exit status 2: a bad command line or input; 74: an output file or standard output could not be written.");
  app.require_subcommand(1);
  // CLI11 echoes the option's value as given: quote what a terminal would
  // act on, and at most the length of a long path of an argument.
  app.failure_message([argc, argv](const CLI::App* a, const CLI::Error& e) {
    const std::string what = e.what();
    std::string quoted = what;
    constexpr size_t kLongestQuoted = 256;
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg.size() <= kLongestQuoted) continue;
      const std::string shown = sim::bounded(arg, kLongestQuoted);
      for (size_t p = quoted.find(arg); p != std::string::npos; p = quoted.find(arg, p + shown.size()))
        quoted.replace(p, arg.size(), shown);
    }
    return sim::printable(quoted) + CLI::FailureMessage::simple(a, e).substr(what.size());
  });
  app.set_version_flag("--version", std::function<std::string()>(tool::version_text),
                       "Print the version, the checkout and the image's SHA-256");
  tool::Runner run;
  tool::add_trace_command(app, run);
  tool::add_decode_command(app, run);
  tool::add_replay_command(app, run);
  tool::add_dump_regs_command(app, run);
  tool::add_topo_command(app, run);
  tool::add_boot_command(app, run);
  tool::add_image_command(app, run);
  tool::add_log_command(app, run);
  tool::add_diff_command(app, run);
  tool::add_faults_command(app, run);
  tool::add_options_command(app, run);
  tool::add_config_space_command(app, run);
  int status = tool::kExitOk;
  try {
    app.parse(argc, argv);
    status = run ? run() : tool::kExitOk;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what();
  } catch (const CLI::ParseError& e) {
    const bool json = tool::json_asked(app);
    if (!json || e.get_exit_code() == 0)
      status = app.exit(e) == 0 ? tool::kExitOk : tool::kExitUsage;
    else
      status = fail(e.what(), tool::kExitUsage, json, command_of(app, argc, argv));
  } catch (const sim::OutputError& e) {
    return fail(e.what(), tool::kExitWriteError, tool::json_asked(app), command_of(app, argc, argv));
  } catch (const std::exception& e) {
    status = fail(e.what(), tool::kExitUsage, tool::json_asked(app), command_of(app, argc, argv));
  }
  return standard_output_written() ? status : tool::kExitWriteError;
} catch (const std::exception& e) {  // setting up the command line itself failed
  std::cerr << "linkinit: " << e.what() << "\n";
  return tool::kExitUsage;
}
