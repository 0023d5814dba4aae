#include "sim/input/capture.h"

#include <regex>

#include "sim/base/files.h"

namespace sim {

namespace {

uint64_t hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

const std::regex kConfig(
    R"(^(rd|wr)(8|16|32) ([0-9a-f]{2}):([0-9a-f]{2})\.([0-7])\+([0-9a-f]{3}) (=|:=) ([0-9a-f]{2,8})$)");
const std::regex kOut(R"(^out8 ([0-9a-f]{4}) := ([0-9a-f]{2})$)");
const std::regex kMsr(R"(^(rd|wr)msr ([0-9a-f]{8}) (=|:=) ([0-9a-f]{16})$)");
const std::regex kCpuid(
    R"(^cpuid ([0-9a-f]{8})\.([0-9a-f]{8}) = ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})$)");
const std::regex kMemRead(R"(^mrd32 ([0-9a-f]{8}) = ([0-9a-f]{8})$)");
// What only a trace line starts with.
const std::regex kLooksLikeEvent(R"(^(rd8|rd16|rd32|wr8|wr16|wr32|out8|rdmsr|wrmsr|cpuid|mrd32) )");

bool parse_fields(const std::string& s, Event& e) {
  std::smatch m;
  if (s == "ret" || s == "hlt" || s == "spin") {
    e = Event{s == "ret" ? Event::kRet : s == "hlt" ? Event::kHlt : Event::kSpin};
    return true;
  }
  if (std::regex_match(s, m, kConfig)) {
    e = Event{m[1] == "rd" ? Event::kCfgRead : Event::kCfgWrite};
    e.width = uint8_t(std::stoi(m[2]));
    e.bdf = make_bdf(uint8_t(hex(m[3])), uint8_t(hex(m[4])), uint8_t(hex(m[5])));
    e.off = uint16_t(hex(m[6]));
    e.value = hex(m[8]);
    return true;
  }
  if (std::regex_match(s, m, kOut)) {
    e = Event{Event::kOut, 8, 0, 0, uint32_t(hex(m[1])), 0, hex(m[2])};
    return true;
  }
  if (std::regex_match(s, m, kMsr)) {
    e = Event{m[1] == "rd" ? Event::kRdMsr : Event::kWrMsr, 0, 0, 0, uint32_t(hex(m[2])), 0, hex(m[4])};
    return true;
  }
  if (std::regex_match(s, m, kCpuid)) {
    e = Event{Event::kCpuid,
              0,
              0,
              0,
              uint32_t(hex(m[1])),
              uint32_t(hex(m[2])),
              hex(m[3]) | hex(m[4]) << 32,
              hex(m[5]) | hex(m[6]) << 32};
    return true;
  }
  if (std::regex_match(s, m, kMemRead)) {
    e = Event{Event::kMemRead, 32, 0, 0, uint32_t(hex(m[1])), 0, hex(m[2])};
    return true;
  }
  return false;
}

// The line less what a console adds around a trace line.
std::string_view strip(std::string_view s) {
  auto noise = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || (unsigned char)c < 0x20 || (unsigned char)c >= 0x7F;
  };
  while (!s.empty() && noise(s.front())) s.remove_prefix(1);
  while (!s.empty() && noise(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == '[') {
    const size_t close = s.find(']');
    if (close != std::string_view::npos) {
      s.remove_prefix(close + 1);
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    }
  }
  return s;
}

}  // namespace

bool parse_event(std::string_view line, Event& out) {
  const std::string s(line);
  Event e{};
  // The fields' widths must match the access: only the canonical form counts.
  if (!parse_fields(s, e) || format_event(e) != s) return false;
  out = e;
  return true;
}

Capture parse_capture(std::string_view text, const std::string& path) {
  Capture c;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const bool unterminated = end == text.size();
    const std::string_view line = strip(text.substr(at, end - at));
    at = end + 1;
    ++c.lines;
    Event e{};
    if (parse_event(line, e)) {
      c.events.push_back({c.lines, e});
      continue;
    }
    const std::string s(line);
    // A capture stopped in the middle of a line just ends there.
    if (!unterminated && std::regex_search(s, kLooksLikeEvent))
      throw InputError(path + ":" + std::to_string(c.lines) + ": \"" + s.substr(0, 80) +
                       "\" starts like a trace line but is not one (expected, for example, "
                       "\"rd32 00:14.1+0a8 = 01700000\" or \"out8 0080 := a0\")");
    ++c.other;
  }
  if (c.events.empty())
    throw InputError(path + ": no trace line in " + std::to_string(c.lines) +
                     " lines (expected lines such as \"rd32 00:14.1+0a8 = 01700000\" from the debug image)");
  return c;
}

std::vector<std::vector<CapturedEvent>> Capture::calls() const {
  std::vector<std::vector<CapturedEvent>> out(1);
  for (const CapturedEvent& e : events) {
    out.back().push_back(e);
    const auto k = e.event.kind;
    if (k == Event::kRet || k == Event::kHlt || k == Event::kSpin) out.emplace_back();
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

}  // namespace sim
