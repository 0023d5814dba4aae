#include "sim/base/text.h"

#include <cstdint>
#include <cstdio>

namespace sim {

size_t utf8_length(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return k < text.size() ? uint8_t(text[k]) : uint8_t(0); };
  const uint8_t b = at(i);
  if (b < 0x80) return 1;
  const auto cont = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
  if (b >= 0xC2 && b <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const uint8_t lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    return at(i + 1) >= lo && at(i + 1) <= hi && cont(i + 2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const uint8_t lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    return at(i + 1) >= lo && at(i + 1) <= hi && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

namespace {

// U+061C, U+200E/F, U+2028..U+202E and U+2066..U+2069: they reorder the
// text around them or end its line.
bool reorders(uint32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

uint32_t code_point(std::string_view text, size_t i, size_t n) {
  const uint8_t b = uint8_t(text[i]);
  uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
  for (size_t k = 1; k < n; ++k) cp = cp << 6 | (uint8_t(text[i + k]) & 0x3Fu);
  return cp;
}

}  // namespace

std::string bounded(std::string_view text, size_t max_chars) {
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < max_chars; ++chars) {
    const size_t n = utf8_length(text, i);
    i += n ? n : 1;
  }
  return i < text.size() ? printable(text.substr(0, i)) + "\u2026" : printable(text);
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[16];
  auto escape = [&](uint8_t b) {
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
  };
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = uint8_t(text[i]);
    const size_t n = utf8_length(text, i);
    const bool c1 = n == 2 && b == 0xC2 && uint8_t(text[i + 1]) < 0xA0;
    if (n == 0 || b < 0x20 || b == 0x7F) {
      escape(b);
      ++i;
    } else if (c1) {
      escape(b);
      escape(uint8_t(text[i + 1]));
      i += 2;
    } else if (const uint32_t cp = code_point(text, i, n); reorders(cp)) {
      std::snprintf(buf, sizeof buf, "\\u{%04X}", cp);
      out += buf;
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string shell_word(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./:=+,@%-") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace sim
