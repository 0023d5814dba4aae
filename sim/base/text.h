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
// bytes that are not UTF-8. The characters that reorder or break a line
// (bidirectional embeddings, overrides and isolates, the directional marks,
// the line and paragraph separators) as \u{XXXX}, so that a key cannot make
// a message read otherwise than it is. The result is valid UTF-8, fit for
// JSON too.
std::string printable(std::string_view text);

// Input as a message quotes it: printable, and at most max_chars characters
// of it, then "…" when there was more, so that a key of megabytes gives a
// line of a terminal's width.
constexpr size_t kQuotedChars = 64;
std::string bounded(std::string_view text, size_t max_chars = kQuotedChars);

// A word as a shell reads it back whole: as it is when it needs no quoting,
// else in single quotes (so that a printed command can be pasted as is).
std::string shell_word(std::string_view word);

}  // namespace sim
