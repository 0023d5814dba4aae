#include "sim/base/toml_read.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "sim/base/hex.h"
#include "sim/base/text.h"

namespace sim {

namespace {

[[noreturn]] void refuse(const std::string& source, size_t line, const std::string& what) {
  throw InputError(source + ":" + std::to_string(line) + ": " + what);
}

std::string byte_text(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", b);
  return buf;
}

void check_utf8(std::string_view text, const std::string& source) {
  size_t line = 1;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_length(text, i);
    if (n == 0) refuse(source, line, "byte " + byte_text(uint8_t(text[i])) + " is not UTF-8 text");
    if (text[i] == '\n') ++line;
    i += n;
  }
}

// Past a string starting at text[i] (basic or literal, one line or many),
// counting the lines it spans; at the end of the text when it is not closed,
// which the parser then reports.
size_t skip_string(std::string_view text, size_t i, size_t& line) {
  const char quote = text[i];
  const bool multi = text.substr(i, 3) == std::string(3, quote);
  i += multi ? 3 : 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      if (!multi) return i;
      ++line;
    }
    if (c == '\\' && quote == '"') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++line;
      i += 2;
      continue;
    }
    if (c == quote && (!multi || text.substr(i, 3) == std::string(3, quote))) {
      i += multi ? 3 : 1;
      // A closing run may carry one or two quotes of the string itself.
      while (multi && i < text.size() && text[i] == quote) ++i;
      return i;
    }
    ++i;
  }
  return i;
}

void check_shape(std::string_view text, const std::string& source) {
  size_t line = 1;
  int parts = 1, depth = 0;
  size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = skip_string(text, i, line);
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (uint8_t(c) >= 0x80)
      refuse(source, line,
             "a character that is not ASCII outside a string: a key of other characters is written in quotes");
    switch (c) {
      case '\n':
        ++line;
        parts = 1;
        break;
      case '.':
        if (++parts > kMaxKeyParts)
          refuse(source, line, "a key of more than " + std::to_string(kMaxKeyParts) + " dotted parts");
        break;
      case '[':
      case '{':
        if (++depth > kMaxNesting)
          refuse(source, line, "tables and arrays nested more than " + std::to_string(kMaxNesting) + " deep");
        parts = 1;
        break;
      case ']':
      case '}':
        depth = depth > 0 ? depth - 1 : 0;
        parts = 1;
        break;
      case '=':
      case ',':
        parts = 1;
        break;
      default:
        break;
    }
    ++i;
  }
}

std::string_view line_of(std::string_view text, size_t line) {
  size_t pos = 0;
  for (size_t n = 1; n < line && pos != std::string_view::npos; ++n) {
    pos = text.find('\n', pos);
    if (pos != std::string_view::npos) ++pos;
  }
  if (pos == std::string_view::npos || pos > text.size()) return {};
  std::string_view l = text.substr(pos, text.find('\n', pos) - pos);
  while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
  while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
  return l;
}

// The table header, or the key before its '=', as the line writes it.
std::string_view key_as_written(std::string_view line) {
  if (line.empty()) return {};
  if (line.front() == '[') {
    const size_t close = line.rfind(']');
    return close == std::string_view::npos ? std::string_view{} : line.substr(0, close + 1);
  }
  size_t i = 0;
  for (char quote = 0; i < line.size(); ++i) {
    if (quote) {
      if (line[i] == '\\' && quote == '"')
        ++i;
      else if (line[i] == quote)
        quote = 0;
    } else if (line[i] == '"' || line[i] == '\'') {
      quote = line[i];
    } else if (line[i] == '=') {
      break;
    }
  }
  std::string_view key = line.substr(0, i);
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
  return key;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A key of an inline table as the table knows it: "a" and a are one key.
std::string key_name(std::string_view key) {
  key = trimmed(key);
  const bool quoted = key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front() &&
                      key.find_first_of(".\\", 1) >= key.size() - 1;
  return std::string(quoted ? key.substr(1, key.size() - 2) : key);
}

// The first key an inline value (`{a = 1, a = 2}`, nested tables and
// arrays of them included) gives twice, as a path below the value: "a",
// "b.c", "[1].d"; empty when none does.
std::string inline_duplicate(std::string_view v) {
  struct Frame {
    bool table;
    std::string prefix;  // the path of this table's or array's own keys
    std::vector<std::string> keys;
    size_t index = 0;
  };
  std::vector<Frame> stack;
  std::string key, named;  // the key being read; the path of the value after the last '='
  bool in_key = false;
  // The path of a value that opens here: the key just named, or the array's element.
  auto here = [&]() -> std::string {
    if (stack.empty()) return {};
    const Frame& f = stack.back();
    return f.table ? named : f.prefix + "[" + std::to_string(f.index) + "]";
  };
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '"' || c == '\'') {
      size_t lines = 0;
      const size_t end = skip_string(v, i, lines);
      if (in_key) key.append(v.substr(i, end - i));
      i = end - 1;
      continue;
    }
    if (c == '#' && !in_key) break;
    if (in_key) {
      if (c == '=') {
        in_key = false;
        Frame& f = stack.back();
        const std::string name = key_name(key);
        named = f.prefix.empty() ? name : f.prefix + "." + name;
        if (std::find(f.keys.begin(), f.keys.end(), name) != f.keys.end()) return named;
        f.keys.push_back(name);
      } else if (c == '}') {
        in_key = false;
        stack.pop_back();
      } else {
        key += c;
      }
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        stack.push_back(Frame{c == '{', here(), {}, 0});
        in_key = c == '{';
        key.clear();
        break;
      case ',':
        if (stack.empty()) break;
        if (stack.back().table) {
          in_key = true;
          key.clear();
        } else {
          ++stack.back().index;
        }
        break;
      case '}':
      case ']':
        if (!stack.empty()) stack.pop_back();
        break;
      default:
        break;
    }
  }
  return {};
}

// toml++ garbles the key it names when one is defined twice: name it as
// written, with where it first was (the same key earlier in its table), or
// the key inside an inline table that the line gives twice.
std::string defined_twice(std::string_view text, size_t line) {
  const std::string_view whole = line_of(text, line);
  const std::string_view key = key_as_written(whole);
  if (key.empty()) return {};
  if (key.front() != '[' && key.size() < whole.size()) {
    const std::string inner = inline_duplicate(whole.substr(key.size()));
    if (!inner.empty())
      return bounded(std::string(key) + (inner.front() == '[' ? "" : ".") + inner) + ": defined twice";
  }
  std::string what = bounded(key) + ": defined twice";
  for (size_t l = line - 1; l >= 1; --l) {
    const std::string_view earlier = key_as_written(line_of(text, l));
    if (earlier == key) return what + " (first at line " + std::to_string(l) + ")";
    if (key.front() != '[' && !earlier.empty() && earlier.front() == '[') break;
  }
  return what;
}

bool hex_digit(char c) { return std::isxdigit(uint8_t(c)) != 0; }

// A TOML integer is signed, so toml++ refuses a hex value with bit 63 set,
// yet a model-specific register holds 64 bits. Each such literal in a value
// has that bit cleared here, keeping its length, and is listed by its line
// and column (code points, from 1, as toml++ counts them) to be given back.
std::vector<toml::source_position> clear_bit_63(std::string& text) {
  std::vector<toml::source_position> out;
  std::vector<char> open;  // the arrays and inline tables around a value
  bool value = false;      // after a key's '=' or inside an array
  toml::source_index line = 1, column = 1;
  // toml++ counts no column for a byte order mark.
  for (size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      size_t lines = 0;
      const size_t end = skip_string(text, i, lines);
      for (; i < end; ++i) {
        if (text[i] == '\n') {
          ++line;
          column = 1;
        } else if ((uint8_t(text[i]) & 0xC0) != 0x80) {
          ++column;
        }
      }
      --i;
      continue;
    }
    if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
      continue;
    }
    if (value && c == '0' && i + 1 < text.size() && text[i + 1] == 'x' &&
        (i == 0 || !(std::isalnum(uint8_t(text[i - 1])) || text[i - 1] == '_'))) {
      size_t end = i + 2, first = std::string::npos, digits = 0;
      for (; end < text.size() && (hex_digit(text[end]) || text[end] == '_'); ++end) {
        if (text[end] == '_' || (first == std::string::npos && text[end] == '0')) continue;
        if (first == std::string::npos) first = end;
        ++digits;
      }
      if (digits == 16) {
        char& top = text[first];
        const unsigned d = unsigned(std::stoul(std::string(1, top), nullptr, 16));
        if (d >= 8) {
          top = "0123456789abcdef"[d - 8];
          out.push_back({line, column});
        }
      }
      column += toml::source_index(end - i);
      i = end - 1;
      continue;
    }
    switch (c) {
      case '\n':
        if (open.empty()) value = false;
        ++line;
        column = 0;
        break;
      case '=':
        value = true;
        break;
      case '[':
      case '{':
        if (value) open.push_back(c);
        value = value && c == '[';
        break;
      case ']':
      case '}':
        if (!open.empty()) open.pop_back();
        value = !open.empty() && open.back() == '[';
        break;
      case ',':
        value = !open.empty() && open.back() == '[';
        break;
      default:
        break;
    }
    if ((uint8_t(c) & 0xC0) != 0x80) ++column;
  }
  return out;
}

// Gives the listed literals their bit 63 back: as a negative integer that
// keeps its hexadecimal flag, which no TOML text can write otherwise.
// Returns how many it found.
size_t restore_bit_63(toml::node& n, const std::vector<toml::source_position>& at) {
  size_t found = 0;
  if (auto* t = n.as_table()) {
    for (auto&& [k, v] : *t) found += restore_bit_63(v, at);
  } else if (auto* a = n.as_array()) {
    for (toml::node& v : *a) found += restore_bit_63(v, at);
  } else if (auto* i = n.as_integer()) {
    const toml::source_position p = n.source().begin;
    if (std::any_of(at.begin(), at.end(), [&](const toml::source_position& q) { return q == p; })) {
      i->get() = int64_t(uint64_t(i->get()) | uint64_t(1) << 63);
      ++found;
    }
  }
  return found;
}

}  // namespace

toml::table parse_toml(std::string_view original, const std::string& source) {
  check_utf8(original, source);
  check_shape(original, source);
  std::string text(original);
  const std::vector<toml::source_position> wide = clear_bit_63(text);
  try {
    toml::table doc = toml::parse(text, source);
    // A literal not found again would read without its bit 63: refused.
    if (!wide.empty() && restore_bit_63(doc, wide) != wide.size())
      refuse(source, wide.front().line, "a hex value with bit 63 set that could not be read back whole");
    return doc;
  } catch (const toml::parse_error& e) {
    const size_t line = e.source().begin.line;
    std::string what = bounded(e.description(), 2 * kQuotedChars);
    if (what.find("cannot redefine existing") != std::string::npos)
      if (std::string twice = defined_twice(text, line); !twice.empty()) what = twice;
    throw InputError(printable(source + ":" + std::to_string(line) + ": " + what));
  }
}

void Where::fail(const toml::node* n, const std::string& what) const {
  std::string msg = source;
  if (n && n->source().begin.line) msg += ":" + std::to_string(n->source().begin.line);
  msg += ": " + (path.empty() ? std::string() : path + ": ") + what;
  throw InputError(printable(msg));
}

Where Where::at(std::string_view key) const {
  return Where{source, path.empty() ? bounded(key) : path + "." + bounded(key)};
}

Where Where::index(size_t i) const { return Where{source, path + "[" + std::to_string(i) + "]"}; }

std::string type_phrase(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "a boolean";
    default:
      return "a date or time";
  }
}

uint64_t integer_up_to(const toml::node& n, const Where& w, uint64_t max, std::string_view what) {
  const auto* v = n.as_integer();
  if (!v) w.fail(&n, "expected an integer, found " + type_phrase(n));
  const int64_t x = v->get();
  // Negative and hexadecimal: a literal of 16 hex digits with bit 63 set.
  const bool wide = x < 0 && (v->flags() & toml::value_flags::format_as_hexadecimal) != toml::value_flags::none;
  if ((x < 0 && !wide) || uint64_t(x) > max)
    w.fail(&n, (wide ? hex0x(uint64_t(x)) : std::to_string(x)) + " is out of range: expected 0.." + hex0x(max) +
                   (what.empty() ? std::string() : " (" + std::string(what) + ")"));
  return uint64_t(x);
}

uint64_t integer_of_width(const toml::node& n, const Where& w, unsigned width_bytes) {
  const uint64_t max = width_bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width_bytes)) - 1;
  return integer_up_to(n, w, max, std::to_string(8 * width_bytes) + " bits");
}

const toml::table& table(const toml::node& n, const Where& w) {
  const auto* t = n.as_table();
  if (!t) w.fail(&n, "expected a table, found " + type_phrase(n));
  return *t;
}

const toml::array& array(const toml::node& n, const Where& w, size_t max, std::string_view what) {
  const auto* a = n.as_array();
  if (!a) w.fail(&n, "expected an array of " + std::string(what) + ", found " + type_phrase(n));
  if (a->size() > max)
    w.fail(&n, "at most " + std::to_string(max) + " " + std::string(what) + ", found " + std::to_string(a->size()));
  return *a;
}

void unknown_key(const toml::node& n, const Where& w, std::string_view expected) {
  w.fail(&n, "unknown key (expected " + std::string(expected) + ")");
}

}  // namespace sim
