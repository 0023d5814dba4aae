// Hardware events of one call and their canonical one-line form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/register_file.h"

namespace sim {

struct Event {
  enum Kind : uint8_t { kCfgRead, kCfgWrite, kOut, kRdMsr, kWrMsr, kCpuid, kMemRead, kHlt, kSpin, kRet };
  Kind kind;
  uint8_t width = 0;    // configuration accesses: 8, 16, 32
  Bdf bdf = 0;          // configuration accesses
  uint16_t off = 0;     // configuration register offset
  uint32_t addr = 0;    // port, model-specific register, memory address, cpuid leaf
  uint32_t sub = 0;     // cpuid sub-leaf
  uint64_t value = 0;   // value read or written; cpuid EAX, EBX in the low and high half
  uint64_t value2 = 0;  // cpuid ECX, EDX

  bool operator==(const Event&) const = default;
};

std::string format_event(const Event& e);
void append_event(std::string& out, const Event& e);
std::string format_trace(const std::vector<Event>& events);
std::vector<std::string> trace_lines(const std::vector<Event>& events);

}  // namespace sim
