/* The example caller's settings, in flash where a build tool can patch them:
 * where the HostBlock goes and what it starts as, how the configuration
 * window is reached, and how many calls a boot may take. linkinit's QEMU
 * route writes one of these for every scenario it boots. */
#ifndef CALLER_CONFIG_H
#define CALLER_CONFIG_H

#include "linkinit.h"

#define CALLER_CONFIG_MAGIC 0x4343494Cu /* "LICC" */

/* flags */
#define CALLER_BLOCK_PRELOADED 0x01u /* the machine placed the block: do not copy it from flash */
#define CALLER_ONE_CALL 0x02u        /* one call, then the end report, however it ended */
#define CALLER_KEEP_OUTPUT 0x04u     /* do not clear the output area before a call */
#define CALLER_WINDOW_BAR 0x08u      /* configuration space behind the BAR of a memory device, not the chipset */

/* The memory device whose BAR stands in for configuration space: bus 0,
 * device 0x10, function 0, its 64-bit BAR 2. */
#define CALLER_BAR_DEVICE 0x10u

typedef struct LINKINIT_PACKED CallerConfig {
  uint32_t magic;
  uint32_t flags;
  uint32_t block_address; /* physical address of the HostBlock in RAM */
  uint16_t debug_port;    /* I/O port of the end report */
  uint8_t max_calls;      /* calls of one boot before it counts as a boot loop */
  uint8_t reserved;
  LinkinitHostBlock block; /* the HostBlock as the platform's options give it */
} CallerConfig;

LINKINIT_STATIC_ASSERT(sizeof(CallerConfig) == 16 + LINKINIT_HOST_BLOCK_SIZE, "CallerConfig");

#endif /* CALLER_CONFIG_H */
