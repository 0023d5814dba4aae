// The scenario loader, [platform] and the chip models' section included: any
// text loads or is refused with an InputError, and a scenario that loads
// makes a machine that one call of the module runs on to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/engine/native.h"
#include "sim/input/scenario.h"
#include "sim/models/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Scenario s;
  try {
    s = sim::parse_scenario(std::string_view(reinterpret_cast<const char*>(data), size), "input.toml");
  } catch (const sim::InputError&) {
    return 0;
  }
  if (!sim::check_layout(s).empty()) std::abort();  // the loader let an overlapping layout through
  sim::Machine m = sim::make_machine(s);
  if (bool(s.platform) != (sim::chip_models(m) != nullptr)) std::abort();
  m.set_tracing(false);
  sim::NativeRoute route;
  const sim::CallResult r = route.call(m, s.address, s.block);
  if (r.stop == sim::Stop::kNone) std::abort();
  return 0;
}
