// Which build of the command and of the firmware image produced a report.
#pragma once

#include <string>

namespace tool {

// The project version CMake was given, "0.1.0".
const char* project_version();
// `git describe --always --dirty --tags` of the checkout the command was built
// from; empty when it was not built from one.
const char* git_describe();

// The firmware image the command runs and measures by default; empty in a
// build without one.
std::string default_image_path();
// The SHA-256 of a file as 64 lower-case hex digits; empty when it cannot be read.
std::string file_sha256(const std::string& path);

// What `linkinit --version` prints: the version, the checkout, the image.
std::string version_text();

}  // namespace tool
