/*
 * Puts the route and debugger options on a command and turns the parsed result into a route
 * object. CLI11 writes the debugger settings into the file-wide gdb_request, which make_route,
 * route_inputs and gdb_requested read, so those three give the right answer only after parsing. A
 * debugger request overrides the default native route and selects the emulated one.
 */
#include "tools/linkinit/route.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#ifdef LINKINIT_HAVE_EMU
#include "emu/emulated.h"
#include "emu/gdb_stub.h"
#include "emu/image.h"
#endif

namespace tool {

namespace {

// The command line's one debugger request; only one command runs per process.
struct GdbRequest {
  std::string address;
  bool wait = false;
  std::vector<CLI::Option*> options;  // --gdb of each command that takes it; one of them is parsed
  std::vector<CLI::Option*> routes;   // of the commands that take --gdb
  // Counts occurrences on the command line instead of testing address, so --gdb with an empty
  // value still counts as given.
  bool given() const {
    return std::any_of(options.begin(), options.end(), [](const CLI::Option* o) { return o->count() > 0; });
  }
} gdb_request;

}  // namespace

void add_gdb_options(CLI::App* cmd) {
  auto* gdb = cmd->add_option("--gdb", gdb_request.address,
                              "Serve the GDB remote protocol for the image on [HOST:]PORT (host 127.0.0.1 unless "
                              "given; an IPv6 host in brackets, [::1]:PORT); implies --route emulated");
  cmd->add_flag("--wait", gdb_request.wait, "With --gdb: stop before the first instruction until a debugger attaches")
      ->needs(gdb);
  gdb_request.options.push_back(gdb);
  // Finds --route only if add_route_option ran on this command first; otherwise make_route could
  // not notice an explicit --route native beside --gdb.
  if (auto* route = cmd->get_option_no_throw("--route")) gdb_request.routes.push_back(route);
}

void add_route_option(CLI::App* cmd, std::string& route, bool with_qemu) {
  route = "native";
  if (with_qemu)
    cmd->add_option("--route", route,
                    "How the call runs: natively, the firmware image under the emulator, or booted in QEMU "
                    "behind the example caller")
        ->check(CLI::IsMember({"native", "emulated", "qemu"}))
        ->capture_default_str();
  else
    cmd->add_option("--route", route, "How calls run: natively, or the firmware image under the emulator")
        ->check(CLI::IsMember({"native", "emulated"}))
        ->capture_default_str();
}

std::unique_ptr<sim::Route> make_route(const std::string& name) {
  const bool debug = gdb_request.given();
  const bool native_asked = std::any_of(gdb_request.routes.begin(), gdb_request.routes.end(),
                                        [](const CLI::Option* o) { return o->count() > 0; });
  // The name alone cannot tell a default from a request: both read "native". Only a typed --route
  // native conflicts with --gdb; the default falls through to the emulated route.
  if (debug && name == "native" && native_asked)
    throw std::runtime_error("--gdb debugs the firmware image: it runs on --route emulated, not native");
  if (name == "native" && !debug) return std::make_unique<sim::NativeRoute>();
#ifdef LINKINIT_HAVE_EMU
  if (name == "emulated" || debug) {
    std::string why;
    auto img = emu::default_image(&why);
    if (!img) throw std::runtime_error("the emulated route has no firmware image: " + why);
    auto route = std::make_unique<emu::EmulatedRoute>(std::move(img));
    if (debug) {
      emu::GdbAddress at;
      try {
        at = emu::parse_gdb_address(gdb_request.address);
      } catch (const std::invalid_argument& e) {
        // Rethrown as runtime_error, the one type make_route's callers are told to expect.
        throw std::runtime_error(e.what());
      }
      route->attach_debugger(std::make_shared<emu::GdbStub>(at, gdb_request.wait));
    }
    return route;
  }
#endif
  throw std::runtime_error("the " + name + " route is not available in this build");
}

bool gdb_requested() { return gdb_request.given(); }

std::vector<std::string> route_inputs(const std::string& name) {
#ifdef LINKINIT_HAVE_EMU
  if (name == "emulated" || gdb_request.given()) {
    // Must name the same image make_route loads, or outputs could overwrite a file the route
    // reads.
    const std::string bin = emu::default_image_path();
    return {bin, emu::syms_path_for(bin)};
  }
#endif
  (void)name;
  return {};
}

}  // namespace tool
