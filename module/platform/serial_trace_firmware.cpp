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

// A line of fixed text in which "%N" stands for the next of values, as N
// hexadecimal digits: the rarer events share it.
[[gnu::noinline]] void line(const char* format, const uint32_t* values) {
  for (; *format; ++format) {
    if (*format == '%')
      hex(*values++, unsigned(*++format - '0'));
    else
      put(*format);
  }
  end_line();
}

}  // namespace

void cfg_read(uint32_t reg, uint8_t width, uint32_t value) { config_line("rd", reg, width, " = ", value); }
void cfg_write(uint32_t reg, uint8_t width, uint32_t value) { config_line("wr", reg, width, " := ", value); }

void port_write(uint16_t port, uint8_t value) {
  const uint32_t v[] = {port, value};
  line("out8 %4 := %2", v);
}

void msr_read(uint32_t msr, uint64_t value) {
  const uint32_t v[] = {msr, uint32_t(value >> 32), uint32_t(value)};
  line("rdmsr %8 = %8%8", v);
}

void msr_write(uint32_t msr, uint64_t value) {
  const uint32_t v[] = {msr, uint32_t(value >> 32), uint32_t(value)};
  line("wrmsr %8 := %8%8", v);
}

void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx) {
  const uint32_t v[] = {leaf, subleaf, eax, ebx, ecx, edx};
  line("cpuid %8.%8 = %8 %8 %8 %8", v);
}

void mem_read32(uint32_t addr, uint32_t value) {
  const uint32_t v[] = {addr, value};
  line("mrd32 %8 = %8", v);
}

void halt() { line("hlt", nullptr); }
void spin() { line("spin", nullptr); }
void ret() { line("ret", nullptr); }

}  // namespace linkinit::serial

#endif
