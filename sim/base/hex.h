// Numbers as messages, traces and reports print them: lower-case
// hexadecimal, padded with zeros to the width of the register or field.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// Appends v with at least `digits` digits: 0x9c with 3 digits is "09c".
void append_hex(std::string& out, uint64_t v, int digits);
// v with at least `digits` digits ("09c").
std::string hex(uint64_t v, int digits = 1);
// The same after "0x" ("0x09c").
std::string hex0x(uint64_t v, int digits = 1);

}  // namespace sim
