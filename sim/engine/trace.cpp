/*
 * Turns events into text, one line per event, with append_event as the single place that knows the
 * format. The other functions wrap it to return one string, a newline-terminated trace or a list
 * of lines. Hex fields have fixed digit counts, so equal events give equal text.
 */
#include "sim/engine/trace.h"

#include "sim/base/hex.h"

namespace sim {

namespace {

const char* width_name(uint8_t w) { return w == 8 ? "8" : w == 16 ? "16" : "32"; }

}  // namespace

// Appends to out without clearing it and adds no newline; the callers decide how lines are
// separated. Reads use " = " and writes " := ".
void append_event(std::string& out, const Event& e) {
  switch (e.kind) {
    case Event::kCfgRead:
    case Event::kCfgWrite:
      out += e.kind == Event::kCfgRead ? "rd" : "wr";
      out += width_name(e.width);
      out.push_back(' ');
      append_register_key(out, e.bdf, e.off);
      out += e.kind == Event::kCfgRead ? " = " : " := ";
      // One hex digit covers four bits, so an 8-bit access prints 2 digits and a 32-bit one 8.
      append_hex(out, e.value, e.width / 4);
      break;
    case Event::kOut:
      out += "out8 ";
      append_hex(out, e.addr, 4);
      out += " := ";
      append_hex(out, e.value, 2);
      break;
    case Event::kRdMsr:
    case Event::kWrMsr:
      out += e.kind == Event::kRdMsr ? "rdmsr " : "wrmsr ";
      append_hex(out, e.addr, 8);
      out += e.kind == Event::kRdMsr ? " = " : " := ";
      append_hex(out, e.value, 16);
      break;
    case Event::kCpuid:
      out += "cpuid ";
      append_hex(out, e.addr, 8);
      out.push_back('.');
      append_hex(out, e.sub, 8);
      out += " = ";
      // Unpacks the registers in the order EAX, EBX, ECX, EDX; the casts keep the low half. A
      // value of 0x0000000200000001 prints as 00000001 00000002.
      append_hex(out, uint32_t(e.value), 8);
      out.push_back(' ');
      append_hex(out, uint32_t(e.value >> 32), 8);
      out.push_back(' ');
      append_hex(out, uint32_t(e.value2), 8);
      out.push_back(' ');
      append_hex(out, uint32_t(e.value2 >> 32), 8);
      break;
    case Event::kMemRead:
      out += "mrd32 ";
      append_hex(out, e.addr, 8);
      out += " = ";
      append_hex(out, e.value, 8);
      break;
    case Event::kHlt:
      out += "hlt";
      break;
    case Event::kSpin:
      out += "spin";
      break;
    case Event::kRet:
      out += "ret";
      break;
  }
}

std::string format_event(const Event& e) {
  std::string s;
  append_event(s, e);
  return s;
}

std::string format_trace(const std::vector<Event>& events) {
  std::string out;
  // A 32-bit configuration read takes 27 characters and a newline. This is only a size hint:
  // longer lines make the string grow.
  out.reserve(events.size() * 28);
  for (const Event& e : events) {
    append_event(out, e);
    out.push_back('\n');
  }
  return out;
}

std::vector<std::string> trace_lines(const std::vector<Event>& events) {
  std::vector<std::string> out;
  out.reserve(events.size());
  for (const Event& e : events) out.push_back(format_event(e));
  return out;
}

}  // namespace sim
