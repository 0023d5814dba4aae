#include "sim/base/hex.h"

namespace sim {

void append_hex(std::string& out, uint64_t v, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  int n = 1;
  while (n < 16 && (v >> (4 * n)) != 0) ++n;
  if (digits > n) n = digits;
  for (int i = n - 1; i >= 0; --i) out.push_back(i < 16 ? kDigits[(v >> (4 * i)) & 0xF] : '0');
}

std::string hex(uint64_t v, int digits) {
  std::string out;
  append_hex(out, v, digits);
  return out;
}

std::string hex0x(uint64_t v, int digits) {
  std::string out = "0x";
  append_hex(out, v, digits);
  return out;
}

}  // namespace sim
