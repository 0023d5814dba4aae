/*
 * Reads typed values from parsed TOML nodes and turns a mismatch into a ScenarioError that tells
 * where it happened. A Where holds the source and key path, and going deeper makes an extended
 * copy, so the outer position stays as it was.
 */
#include "toml_read.h"

#include <cstdio>

#include "scenario.h"

namespace sim {

std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Throws in every case, and the readers below rely on that when they use a pointer right after its
// check. The line is left out when there is no node or its line is 0.
void Where::fail(const toml::node* n, const std::string& what) const {
  std::string msg = source;
  if (n && n->source().begin.line) msg += ":" + std::to_string(n->source().begin.line);
  msg += ": " + (path.empty() ? std::string() : path + ": ") + what;
  throw ScenarioError(msg);
}

// The first key gets no leading dot: "a" and then "b" give "a.b", and index(2) on that gives
// "a.b[2]".
Where Where::at(std::string_view key) const {
  return Where{source, path.empty() ? std::string(key) : path + "." + std::string(key)};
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
  // The sign is tested before the cast, as -1 would otherwise turn into the largest uint64_t.
  if (x < 0 || uint64_t(x) > max)
    w.fail(&n, std::to_string(x) + " is out of range: expected 0.." + hex(max) +
                   (what.empty() ? std::string() : " (" + std::string(what) + ")"));
  return uint64_t(x);
}

uint64_t integer_of_width(const toml::node& n, const Where& w, unsigned width_bytes) {
  // Shifting by 64 bits is undefined, so widths from 8 bytes up take all ones directly; 2 bytes
  // give 0xffff.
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
