// The module's one entry point, called with the physical address of the
// caller's HostBlock (cdecl, one 32-bit argument).
#pragma once

#include <stdint.h>

// Inside the image arguments travel in registers; the entry point keeps the
// caller's stack convention.
#ifdef LINKINIT_FIRMWARE_BUILD
#define LINKINIT_ENTRY __attribute__((regparm(0)))
#else
#define LINKINIT_ENTRY
#endif

extern "C" LINKINIT_ENTRY void run_link_init(uint32_t host_block);
