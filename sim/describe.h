// Words for the values the module shows: progress codes, exit codes and
// fatal codes, as a person at the bench reads them.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The name of a progress code or exit code ("link discovery", "complete"),
// or an empty string for a byte the module never sends.
std::string progress_name(uint8_t code);
// The condition behind a fatal (major, minor) pair, or an empty string.
std::string fatal_condition(uint8_t major, uint8_t minor);
// True for the post port bytes that are fatal major codes.
bool is_fatal_major(uint8_t code);

}  // namespace sim
