// The chip models under any sequence of configuration accesses and resets.
//
// The input is a scenario with [platform] as text, a NUL byte, then records
// of 8 bytes: operation, function (an index into the functions the platform
// has), offset (2 bytes) and value (4 bytes, little-endian). Operations 0..2
// read 8, 16 or 32 bits, 3..5 write them, 6 resets the platform, 7 is the
// calling firmware's rate field (value bits 0..1), a link dropping training
// (bits 2..4 name the end) or a reset that will not happen (bit 5).
//
// Every value read fits its width, and a second machine given the same
// accesses answers the same and ends with the same registers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "sim/input/scenario.h"
#include "sim/models/chips.h"
#include "sim/models/platform.h"

namespace {

std::vector<uint32_t> drive(const sim::Scenario& s, const uint8_t* ops, size_t n, std::vector<uint8_t>& final_bytes) {
  sim::Machine m = sim::make_machine(s);
  m.set_tracing(false);
  sim::ChipModels& chips = *sim::chip_models(m);
  const std::vector<sim::Bdf> functions = m.regs().functions();
  std::vector<uint32_t> reads;
  for (size_t at = 0; at + 8 <= n; at += 8) {
    const uint8_t op = ops[at] & 7;
    const sim::Bdf bdf = functions.empty() ? 0 : functions[ops[at + 1] % functions.size()];
    uint32_t value;
    std::memcpy(&value, ops + at + 4, 4);
    const unsigned width = 1u << (op % 3);
    const unsigned off = (unsigned(ops[at + 2]) | unsigned(ops[at + 3]) << 8) & 0xFFF & ~(width - 1);
    const uint32_t addr = m.ecam_base() + (uint32_t(bdf) << 12) + off;
    m.begin_call();
    if (op < 3) {
      const uint32_t v = m.load(addr, width);
      if (width < 4 && (v >> (8 * width)) != 0) std::abort();
      reads.push_back(v);
    } else if (op < 6) {
      m.store(addr, width, value);
    } else if (op == 6) {
      chips.reset(m);
    } else if (value & 0x20) {
      chips.drop_next_reset();
    } else if (value & 0x1C) {
      const unsigned end = ((value >> 2) & 7);
      const sim::EndRef e{uint8_t(end / 2 % sim::kAgents), uint8_t(end % 2)};
      if (chips.description().link(e).wired) chips.drop_training(m, e);
    } else {
      chips.set_hub_rate_field(m, uint8_t(value & 3));
    }
  }
  for (sim::Bdf f : m.regs().functions()) {
    const auto* page = m.regs().function(f);
    final_bytes.insert(final_bytes.end(), page->begin(), page->end());
  }
  return reads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t text = nul ? size_t(nul - data) : size;
  sim::Scenario s;
  try {
    s = sim::parse_scenario(std::string_view(reinterpret_cast<const char*>(data), text), "input.toml");
  } catch (const sim::InputError&) {
    return 0;
  }
  if (!s.platform) return 0;
  const uint8_t* ops = nul ? nul + 1 : data + size;
  const size_t n = size - (ops - data);
  std::vector<uint8_t> a_bytes, b_bytes;
  const std::vector<uint32_t> a = drive(s, ops, n, a_bytes);
  const std::vector<uint32_t> b = drive(s, ops, n, b_bytes);
  if (a != b || a_bytes != b_bytes) std::abort();
  return 0;
}
