// Text from files and command lines, as it may appear in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

// The length of the UTF-8 sequence at text[i], or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t utf8_length(std::string_view text, size_t i);

// The text with every byte a terminal could act on or a reader cannot see
// as \xNN: control characters (C0, DEL and C1, so an escape sequence in a
// dump cannot retitle the terminal and a NUL cannot cut the message) and
// bytes that are not UTF-8. The result is valid UTF-8, fit for JSON too.
std::string printable(std::string_view text);

}  // namespace sim
