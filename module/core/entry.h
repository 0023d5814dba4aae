// The module's one entry point, called with the physical address of the
// caller's HostBlock (cdecl, one 32-bit argument).
#pragma once

#include <stdint.h>

extern "C" void run_link_init(uint32_t host_block);
