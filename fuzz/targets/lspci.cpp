// The lspci dump reader: any text is read or refused with a DumpError, and
// what it reads, printed again as lspci prints it, reads back to the same
// registers and prints to the same bytes, with and without the domain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/input/lspci.h"

namespace {

bool same_registers(const sim::RegisterFile& a, const sim::RegisterFile& b) {
  if (a.functions() != b.functions()) return false;
  for (sim::Bdf f : a.functions())
    if (*a.function(f) != *b.function(f)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::LspciReader reader;
  try {
    reader.read(std::string_view(reinterpret_cast<const char*>(data), size), "input.txt");
  } catch (const sim::InputError&) {
    return 0;
  }
  for (bool domain : {false, true}) {
    const std::string once = sim::format_lspci(reader.registers(), {"fuzz"}, domain);
    sim::LspciReader back;
    back.read(once, "formatted.txt");  // a refusal here escapes: a finding
    if (!same_registers(reader.registers(), back.registers())) std::abort();
    if (sim::format_lspci(back.registers(), {"fuzz"}, domain) != once) std::abort();
  }
  return 0;
}
