/* The caller's records, as a boot firmware's C declares them, for the
 * image's debug information: linked into firmware.elf, this unit lets gdb
 * print a LinkinitHostBlock, a LinkinitContextHeader or an agent's options by
 * the header's names while the module runs. It holds no code and no data,
 * so the flash image is the same without it. */
#include "linkinit.h"
