/* An example boot firmware around the link initialisation module, for a q35
 * machine (QEMU's, or a board port of it): it enables the configuration
 * window, places the HostBlock in RAM from the copy linked into flash, and
 * runs the caller's loop of docs/integration.md, with its progress on port
 * 0x80 and an end report on a debug port.
 *
 * The loop across platform resets: a call that asks for a reset gets it
 * (for reset_kind 2 after every hub's rate field is set), and the machine
 * starts again at the reset vector; the number of calls so far is kept in
 * battery-backed CMOS, which a platform reset keeps. A call is counted
 * before it is made, so that the module's own reset, after which the call
 * never returns, counts too: after max_calls calls without a complete run
 * the caller stops with post code 0x1E instead of resetting again, and
 * leaves the fatal history register as it is for linkinit decode. */
#include "caller_config.h"
#include "linkinit.h"

/* The board's options: by default the configuration window at 0xB0000000,
 * top_bus 0xFF and every other option 0; a build with CALLER_BOARD_OPTIONS
 * takes the header `linkinit options SCENARIO --format c` printed for a
 * board (cmake -DLINKINIT_BOARD_SCENARIO=FILE). */
#ifdef CALLER_BOARD_OPTIONS
#include CALLER_BOARD_OPTIONS
#else
#define LINKINIT_BOARD_OPTIONS \
  { .ecam_base = 0xB0000000u, .top_bus = 0xFF }
#endif

/* The build's budget of calls per boot (LINKINIT_CALLER_MAX_RESETS). */
#ifndef CALLER_MAX_RESETS
#define CALLER_MAX_RESETS 8
#endif
#if CALLER_MAX_RESETS < 1 || CALLER_MAX_RESETS > 255
#error "CALLER_MAX_RESETS: a count of calls from 1 to 255"
#endif

/* The settings a build tool may patch; volatile so that every read goes to
 * the flash rather than to what the compiler saw at build time. */
__attribute__((section(".caller_config"), used)) const volatile CallerConfig caller_config = {
    CALLER_CONFIG_MAGIC, 0, 0x00080000u, 0x00E9, CALLER_MAX_RESETS, 0, LINKINIT_BOARD_OPTIONS};

/* The caller's own progress codes on port 0x80, around the module's. */
enum {
  POST_STARTED = 0x10,      /* in 32-bit protected mode, in C */
  POST_WINDOW = 0x11,       /* configuration window enabled */
  POST_BLOCK = 0x12,        /* HostBlock in place: the module's codes follow */
  POST_RETURNED = 0x13,     /* run_link_init returned */
  POST_COMPLETE = 0x14,     /* the platform's links are initialised */
  POST_RESET = 0x15,        /* a platform reset follows */
  POST_RESETS_SPENT = 0x1E, /* max_calls calls without a complete run: no more resets */
  POST_FAILED = 0x1F        /* a call that stopped early */
};

enum { POST_PORT = 0x80, DEBUG_EXIT_PORT = 0xF4 };
enum { PCI_ADDRESS = 0xCF8, PCI_DATA = 0xCFC, RESET_CONTROL = 0xCF9 };
enum { CMOS_INDEX = 0x70, CMOS_DATA = 0x71, CMOS_CALLS = 0x48 };

/* The q35 host bridge's configuration window register (00:00.0, 0x60/0x64):
 * base in bits 28..35, length 256 buses in bits 1..2 = 0, enable in bit 0. */
enum { HOST_BRIDGE_WINDOW_LO = 0x60, HOST_BRIDGE_WINDOW_HI = 0x64, WINDOW_ENABLE = 1 };

/* The module's scratch function: bus 0, device 20, function 1. */
enum { SCRATCH_DEV = 20, SCRATCH_FN = 1, PROGRESS_SCRATCH = 0x9C, FATAL_HISTORY = 0xA0 };
/* Each hub's rate field: device 20, function 2, 0xD0 bits 0..1. */
enum { HUB_RATE_DEV = 20, HUB_RATE_FN = 2, HUB_RATE_REG = 0xD0, HUB_RATE_MASK = 0x3 };

static inline void outb(uint16_t port, uint8_t v) { __asm__ volatile("outb %0, %1" ::"a"(v), "Nd"(port)); }
static inline void outl(uint16_t port, uint32_t v) { __asm__ volatile("outl %0, %1" ::"a"(v), "Nd"(port)); }
static inline uint8_t inb(uint16_t port) {
  uint8_t v;
  __asm__ volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

static void post(uint8_t code) { outb(POST_PORT, code); }

/* The 16550 the serial trace build of the module writes to: 115200 baud,
 * 8 data bits, no parity, one stop bit, FIFOs on. The module only waits for
 * the transmitter and sends; setting the UART up is the caller's. */
enum { UART_DATA = 0, UART_IER = 1, UART_FCR = 2, UART_LCR = 3, UART_MCR = 4 };
enum { LCR_DLAB = 0x80, LCR_8N1 = 0x03, FCR_ENABLE_CLEAR = 0x07, MCR_DTR_RTS = 0x03 };
static void init_uart(void) {
  outb(CALLER_UART + UART_IER, 0);
  outb(CALLER_UART + UART_LCR, LCR_DLAB);
  outb(CALLER_UART + UART_DATA, 1); /* divisor 1: 115200 baud */
  outb(CALLER_UART + UART_IER, 0);
  outb(CALLER_UART + UART_LCR, LCR_8N1);
  outb(CALLER_UART + UART_FCR, FCR_ENABLE_CLEAR);
  outb(CALLER_UART + UART_MCR, MCR_DTR_RTS);
}

/* Configuration mechanism 1, for the chipset's own registers before the
 * window exists. */
static void pci_write32(uint8_t bus, uint8_t dev, uint8_t fn, uint8_t off, uint32_t v) {
  outl(PCI_ADDRESS, 0x80000000u | (uint32_t)bus << 16 | (uint32_t)dev << 11 | (uint32_t)fn << 8 | (off & 0xFCu));
  outl(PCI_DATA, v);
}

static volatile uint32_t *ecam(uint32_t base, uint8_t bus, uint8_t dev, uint8_t fn, uint16_t off) {
  return (volatile uint32_t *)(base + ((uint32_t)bus << 20 | (uint32_t)dev << 15 | (uint32_t)fn << 12 | off));
}

static uint8_t cmos_read(uint8_t index) {
  outb(CMOS_INDEX, index);
  return inb(CMOS_DATA);
}
static void cmos_write(uint8_t index, uint8_t v) {
  outb(CMOS_INDEX, index);
  outb(CMOS_DATA, v);
}

static void enable_window(uint32_t base, uint32_t flags) {
  if (flags & CALLER_WINDOW_BAR) {
    /* A memory device's 64-bit BAR 2 at the window's base, memory decoding
     * on; the chipset's window stays off so that the device answers. */
    pci_write32(0, CALLER_BAR_DEVICE, 0, 0x18, base | 0xC);
    pci_write32(0, CALLER_BAR_DEVICE, 0, 0x1C, 0);
    pci_write32(0, CALLER_BAR_DEVICE, 0, 0x04, 0x2);
  } else {
    pci_write32(0, 0, 0, HOST_BRIDGE_WINDOW_HI, 0);
    pci_write32(0, 0, 0, HOST_BRIDGE_WINDOW_LO, base | WINDOW_ENABLE);
  }
}

/* --- the end report, one line per call on the debug port ---------------- */

static void say(const char *s) {
  while (*s) outb(caller_config.debug_port, (uint8_t)*s++);
}
static void say_hex(uint32_t v, int digits) {
  static const char hex[] = "0123456789abcdef";
  while (digits--) outb(caller_config.debug_port, (uint8_t)hex[(v >> (4 * digits)) & 0xF]);
}
static void say_field(const char *name, uint32_t v, int digits) {
  say(" ");
  say(name);
  say("=");
  say_hex(v, digits);
}

/* The exit code of a call that returned: the progress code for the exits
 * after the post-reset phase, status byte 2 for those after the pre-reset
 * phase, 0 for none of them. */
static uint8_t exit_code_of(uint32_t progress) {
  const uint8_t code = (uint8_t)(progress >> 24), byte2 = (uint8_t)(progress >> 16);
  if (code == LINKINIT_EXIT_COMPLETE || code == LINKINIT_EXIT_RESET_PENDING || code == LINKINIT_EXIT_RUN_FLAG0)
    return code;
  if (byte2 == LINKINIT_EXIT_RATE_CHANGE || byte2 == LINKINIT_EXIT_RUN_FLAG1) return byte2;
  return 0;
}

static void report_call(unsigned number, const LinkinitHostBlock *h, uint32_t base) {
  const uint32_t progress = *ecam(base, 0, SCRATCH_DEV, SCRATCH_FN, PROGRESS_SCRATCH);
  say("linkinit-caller: call");
  say_field("number", number, 2);
  say_field("exit", exit_code_of(progress), 2);
  say_field("progress", progress, 8);
  say_field("fatal_history", *ecam(base, 0, SCRATCH_DEV, SCRATCH_FN, FATAL_HISTORY), 8);
  say_field("result_flags", h->result_flags, 8);
  say_field("reset_kind", h->reset_kind, 2);
  say_field("rate_result", h->rate_result, 2);
  say_field("rate_index", h->rate_index, 2);
  say("\n");
}

/* The boot's calls are spent: the board stays as the last call left it, the
 * fatal history register with it, and the counter starts again for the
 * next power-on or reset button. */
static void give_up(void) {
  cmos_write(CMOS_CALLS, 0);
  post(POST_RESETS_SPENT);
}

static void finish(const char *how, uint8_t status) {
  say("linkinit-caller: end ");
  say(how);
  say("\n");
  /* QEMU's isa-debug-exit device, where there is one, ends the machine. */
  outb(DEBUG_EXIT_PORT, status);
}

/* --- the caller's loop ---------------------------------------------------- */

static void clear_output(LinkinitHostBlock *h) {
  h->result_flags = 0;
  h->reset_kind = 0;
  h->rate_result = 0;
  h->rate_index = 0;
}

static void copy_block(uint8_t *dst) {
  const volatile uint8_t *src = (const volatile uint8_t *)&caller_config.block;
  for (unsigned i = 0; i < LINKINIT_HOST_BLOCK_SIZE; ++i) dst[i] = src[i];
}

/* reset_kind 2: the rate the hubs come up at after the reset is their rate
 * field; rate index 1, 2, 3 is field value 0, 1, 2. */
static void set_hub_rate_fields(const LinkinitHostBlock *h, uint32_t base) {
  const uint8_t field = h->rate_result >= 1 && h->rate_result <= 3 ? (uint8_t)(h->rate_result - 1) : HUB_RATE_MASK;
  for (unsigned i = LINKINIT_HUB0; i <= LINKINIT_HUB1; ++i) {
    const LinkinitAgentRecord *hub = &h->context.agents[i];
    if (!hub->present) continue;
    volatile uint32_t *r = ecam(base, hub->bus, HUB_RATE_DEV, HUB_RATE_FN, HUB_RATE_REG);
    *r = (*r & ~(uint32_t)HUB_RATE_MASK) | field;
  }
}

static void platform_reset(void) {
  post(POST_RESET);
  outb(RESET_CONTROL, 0x02);
  outb(RESET_CONTROL, 0x06); /* a full reset through the reset control register */
  for (;;) __asm__ volatile("hlt");
}

void caller_main(void) {
  post(POST_STARTED);
  init_uart();
  const uint32_t flags = caller_config.flags;
  LinkinitHostBlock *h = (LinkinitHostBlock *)caller_config.block_address;
  if (caller_config.magic != CALLER_CONFIG_MAGIC) {
    finish("bad settings in flash", 0x7F);
    return;
  }

  const uint32_t base = caller_config.block.ecam_base;
  enable_window(base, flags);
  post(POST_WINDOW);

  /* The calls so far in this boot, kept across platform resets. */
  unsigned calls = flags & CALLER_ONE_CALL ? 0 : cmos_read(CMOS_CALLS);
  if (!(flags & CALLER_ONE_CALL)) {
    if (calls >= caller_config.max_calls) { /* the last ones never returned: the module reset the platform */
      give_up();
      finish("boot loop", 3);
      return;
    }
    cmos_write(CMOS_CALLS, (uint8_t)(calls + 1));
  }
  if (!(flags & CALLER_BLOCK_PRELOADED)) copy_block((uint8_t *)h);
  if (!(flags & CALLER_KEEP_OUTPUT)) clear_output(h);
  post(POST_BLOCK);

  run_link_init((uint32_t)h);

  post(POST_RETURNED);
  ++calls;
  report_call(calls, h, base);
  if (flags & CALLER_ONE_CALL) {
    finish("one call", 0);
    return;
  }
  if (h->reset_kind == LINKINIT_RESET_NONE) {
    cmos_write(CMOS_CALLS, 0);
    const int complete =
        exit_code_of(*ecam(base, 0, SCRATCH_DEV, SCRATCH_FN, PROGRESS_SCRATCH)) == LINKINIT_EXIT_COMPLETE;
    post(complete ? POST_COMPLETE : POST_FAILED);
    finish(complete ? "complete" : "stopped early without asking for a reset", complete ? 0 : 2);
    return;
  }
  if (calls >= caller_config.max_calls) {
    give_up();
    finish("boot loop", 3);
    return;
  }
  if (h->reset_kind == LINKINIT_RESET_RATE) set_hub_rate_fields(h, base);
  platform_reset();
}
