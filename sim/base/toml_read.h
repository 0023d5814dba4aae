// Reading scenario TOML with messages for people: every mistake is one
// InputError naming the file, the line where it is known and the key.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/base/error.h"

namespace sim {

// The document, or an InputError naming the file and line. The text is
// checked first: toml++ recurses once per dotted part of a key and per
// nested array or inline table, and misbehaves on a non-ASCII byte where a
// key is expected, so keys of more than kMaxKeyParts parts, nesting deeper
// than kMaxNesting, text that is not UTF-8 and non-ASCII outside strings and
// comments never reach it. Scenarios need 4 parts and 3 levels.
constexpr int kMaxKeyParts = 32;
constexpr int kMaxNesting = 32;
toml::table parse_toml(std::string_view text, const std::string& source);

// Where a key sits: the file, and its dotted path such as host.agent[0].link[1].
struct Where {
  const std::string& source;
  std::string path;

  [[noreturn]] void fail(const toml::node* n, const std::string& what) const;
  Where at(std::string_view key) const;
  Where index(size_t i) const;
};

// "a table", "an integer" and so on, for "expected X, found Y".
std::string type_phrase(const toml::node& n);

// An integer from 0 to max; `what` says what the range is, as "(8 bits)".
uint64_t integer_up_to(const toml::node& n, const Where& w, uint64_t max, std::string_view what = {});
// An integer that fits a field of width_bytes.
uint64_t integer_of_width(const toml::node& n, const Where& w, unsigned width_bytes);

const toml::table& table(const toml::node& n, const Where& w);
// An array of at most max elements, `what` naming them for messages.
const toml::array& array(const toml::node& n, const Where& w, size_t max, std::string_view what);
// `expected` lists the keys that are known, as "one of a, b, c".
[[noreturn]] void unknown_key(const toml::node& n, const Where& w, std::string_view expected);

}  // namespace sim
