// Words for the values the module shows: progress codes, exit codes, status
// bytes and fatal codes, as a person at the bench reads them.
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
// What a fatal major code stands for ("link discovery"), or an empty string.
std::string fatal_major_name(uint8_t major);

// Which status byte of the progress scratch register: byte 2 is bits 16..23,
// byte 1 bits 8..15, byte 0 bits 0..7.
enum class StatusByte : uint8_t { k0 = 0, k1 = 1, k2 = 2 };

// What one status byte means under a progress code, given the status byte 2
// beside it (steps mark bytes 1 and 0 only after byte 2, so byte 2 says which
// step they belong to). Empty when the phase never writes that value. A
// value the phase writes, but not beside this byte 2, comes back with a note
// saying so.
std::string status_meaning(uint8_t progress, StatusByte which, uint8_t value, uint8_t byte2);

// A progress scratch register value (bus 0, device 20, function 1, offset
// 0x9C), one line per byte: the progress code and its phase, then the status
// bytes in the terms of that phase.
std::string describe_progress_register(uint32_t value);
// A fatal history register value (offset 0xA0): the latest (major, minor)
// pair from the upper half, then the one before it from the lower half.
std::string describe_fatal_history(uint32_t value);
// One byte seen on the post port: a progress code or a fatal major code.
std::string describe_port_byte(uint8_t value);

}  // namespace sim
