#include "route.h"

#include <stdexcept>

namespace tool {

void add_route_option(CLI::App* cmd, std::string& route) {
  route = "native";
  cmd->add_option("--route", route, "How calls run: natively, or the firmware image under the emulator")
      ->check(CLI::IsMember({"native", "emulated"}))
      ->capture_default_str();
}

std::unique_ptr<sim::Route> make_route(const std::string& name) {
  if (name == "native") return std::make_unique<sim::NativeRoute>();
  throw std::runtime_error("the " + name + " route is not available in this build");
}

}  // namespace tool
