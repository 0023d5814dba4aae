// The serial trace of the debug image (see serial_trace.h). Port I/O to the
// UART is made here directly, never through the hardware seam, so the
// console's own accesses are no events of the module.
#include "platform/serial_trace.h"

#ifdef LINKINIT_SERIAL_TRACE

namespace linkinit::serial {

namespace {

constexpr uint16_t kUartBase = LINKINIT_SERIAL_TRACE;
constexpr uint16_t kTransmitHolding = kUartBase + 0;
constexpr uint16_t kLineStatus = kUartBase + 5;
constexpr uint8_t kHoldingEmpty = 1 << 5;      // THRE: the holding register takes a byte
constexpr uint8_t kTransmitterEmpty = 1 << 6;  // TEMT: the last byte has left the shift register

constexpr char kDigits[] = "0123456789abcdef";

uint8_t uart_in(uint16_t port) {
  uint8_t v;
  asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

void wait_for(uint8_t status) {
  while (!(uart_in(kLineStatus) & status)) {
  }
}

[[gnu::noinline]] void put(char ch) {
  wait_for(kHoldingEmpty);
  asm volatile("outb %0, %1" ::"a"(ch), "Nd"(kTransmitHolding));
}

[[gnu::noinline]] void text(const char* s) {
  while (*s) put(*s++);
}

[[gnu::noinline]] void hex(uint32_t v, unsigned digits) {
  while (digits) put(kDigits[(v >> (4 * --digits)) & 0xF]);
}

// Most fields are a whole dword: one argument fewer at each of them.
[[gnu::noinline]] void hex8(uint32_t v) { hex(v, 8); }

// A separator and a dword.
[[gnu::noinline]] void then_hex8(char sep, uint32_t v) {
  put(sep);
  hex8(v);
}

// The whole line is on the wire before the access it announces: a reset
// write would otherwise cut it off.
[[gnu::noinline]] void end_line() {
  put('\n');
  wait_for(kTransmitterEmpty);
}

// "rd32 BB:DD.F+OOO = VVVVVVVV" with the value as wide as the access.
[[gnu::noinline]] void config_line(const char* op, uint32_t reg, uint8_t width, const char* sep, uint32_t value) {
  text(op);
  text(width == 8 ? "8 " : width == 16 ? "16 " : "32 ");
  hex(reg >> 20, 2);
  put(':');
  hex((reg >> 15) & 0x1F, 2);
  put('.');
  hex((reg >> 12) & 7, 1);
  put('+');
  hex(reg & 0xFFF, 3);
  text(sep);
  hex(value, width / 4);
  end_line();
}

[[gnu::noinline]] void msr_line(const char* op, uint32_t msr, uint64_t value) {
  text(op);
  hex8(msr);
  text(op[0] == 'r' ? " = " : " := ");
  hex8(uint32_t(value >> 32));
  hex8(uint32_t(value));
  end_line();
}

[[gnu::noinline]] void word_line(const char* word) {
  text(word);
  end_line();
}

}  // namespace

void cfg_read(uint32_t reg, uint8_t width, uint32_t value) { config_line("rd", reg, width, " = ", value); }
void cfg_write(uint32_t reg, uint8_t width, uint32_t value) { config_line("wr", reg, width, " := ", value); }

void port_write(uint16_t port, uint8_t value) {
  text("out8 ");
  hex(port, 4);
  text(" := ");
  hex(value, 2);
  end_line();
}

void msr_read(uint32_t msr, uint64_t value) { msr_line("rdmsr ", msr, value); }
void msr_write(uint32_t msr, uint64_t value) { msr_line("wrmsr ", msr, value); }

void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  text("cpuid ");
  hex8(leaf);
  then_hex8('.', subleaf);
  text(" = ");
  hex8(eax);
  then_hex8(' ', ebx);
  then_hex8(' ', ecx);
  then_hex8(' ', edx);
  end_line();
}

void mem_read32(uint32_t addr, uint32_t value) {
  text("mrd32 ");
  hex8(addr);
  text(" = ");
  hex8(value);
  end_line();
}

void halt() { word_line("hlt"); }
void spin() { word_line("spin"); }
void ret() { word_line("ret"); }

}  // namespace linkinit::serial

#endif
