/* The least a boot firmware does around the module in QEMU, with its
 * configuration space from `linkinit config-space SCENARIO -o FILE`: it
 * gives the memory device QEMU places at bus 0, device 0x10 its BAR 2 at
 * the board's ecam_base with memory decoding on, copies the board's options
 * (the header `linkinit options --format c` printed) into the HostBlock,
 * makes one call and reports that it returned. No reset, no loop, no
 * second call: docs/integration.md gives the whole loop, examples/firmware/
 * caller.c runs it. */
#include "linkinit.h"

#ifndef CALLER_BOARD_OPTIONS
#error "build with -DCALLER_BOARD_OPTIONS=\"FILE.h\", the header linkinit options --format c printed"
#endif
#include CALLER_BOARD_OPTIONS

static const LinkinitHostBlock board = LINKINIT_BOARD_OPTIONS;

enum { PCI_ADDRESS = 0xCF8, PCI_DATA = 0xCFC, REPORT_PORT = 0xE9 };
/* Where `linkinit config-space` tells QEMU to put the memory device, and
 * the registers of its header the caller programs. */
enum { WINDOW_DEVICE = 0x10, COMMAND = 0x04, BAR2_LOW = 0x18, BAR2_HIGH = 0x1C };
enum { MEMORY_SPACE = 0x2, BAR_64BIT_PREFETCHABLE = 0xC };

static inline void outb(uint16_t port, uint8_t v) { __asm__ volatile("outb %0, %1" ::"a"(v), "Nd"(port)); }
static inline void outl(uint16_t port, uint32_t v) { __asm__ volatile("outl %0, %1" ::"a"(v), "Nd"(port)); }

/* Configuration mechanism 1: the window is not there yet. */
static void pci_write32(uint8_t dev, uint8_t off, uint32_t v) {
  outl(PCI_ADDRESS, 0x80000000u | (uint32_t)dev << 11 | off);
  outl(PCI_DATA, v);
}

static void say(const char *s) {
  while (*s) outb(REPORT_PORT, (uint8_t)*s++);
}

void caller_main(void) {
  /* The window: the device's 64-bit BAR 2 at ecam_base, then decoding on. */
  pci_write32(WINDOW_DEVICE, BAR2_LOW, board.ecam_base | BAR_64BIT_PREFETCHABLE);
  pci_write32(WINDOW_DEVICE, BAR2_HIGH, 0);
  pci_write32(WINDOW_DEVICE, COMMAND, MEMORY_SPACE);

  /* The block in RAM where the board puts it, the output area cleared. */
  uint8_t *block = (uint8_t *)LINKINIT_BOARD_OPTIONS_ADDRESS;
  const uint8_t *from = (const uint8_t *)&board;
  for (unsigned i = 0; i < LINKINIT_HOST_BLOCK_SIZE; ++i) block[i] = from[i];

  run_link_init(LINKINIT_BOARD_OPTIONS_ADDRESS);
  say("linkinit-minimal: returned\n");
  for (;;) __asm__ volatile("cli; hlt");
}
