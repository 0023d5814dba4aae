#include "route.h"

#include <stdexcept>

#ifdef LINKINIT_HAVE_EMU
#include "emulated.h"
#endif

namespace tool {

void add_route_option(CLI::App* cmd, std::string& route) {
  route = "native";
  cmd->add_option("--route", route, "How calls run: natively, or the firmware image under the emulator")
      ->check(CLI::IsMember({"native", "emulated"}))
      ->capture_default_str();
}

std::unique_ptr<sim::Route> make_route(const std::string& name) {
  if (name == "native") return std::make_unique<sim::NativeRoute>();
#ifdef LINKINIT_HAVE_EMU
  if (name == "emulated") {
    std::string why;
    auto img = emu::default_image(&why);
    if (!img) throw std::runtime_error("the emulated route has no firmware image: " + why);
    return std::make_unique<emu::EmulatedRoute>(std::move(img));
  }
#endif
  throw std::runtime_error("the " + name + " route is not available in this build");
}

}  // namespace tool
