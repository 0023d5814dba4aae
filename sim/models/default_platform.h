// The platform `linkinit boot` runs when it is given no scenario: two
// sockets and two I/O hubs whose requested rate differs from the hubs' rate
// at power-on. Its text is examples/default-platform.toml, built in.
#pragma once

#include <string_view>

namespace sim {

std::string_view default_platform_text();
constexpr const char* kDefaultPlatformName = "default-platform.toml";

}  // namespace sim
