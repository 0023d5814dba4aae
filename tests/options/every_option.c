/* The initializer linkinit options printed for every-option.toml, compiled
 * as C99 the way a firmware team compiles it. The build writes the header
 * and names it in EVERY_OPTION_HEADER. */
#include "linkinit.h"

#include EVERY_OPTION_HEADER

const LinkinitHostBlock every_option = EVERY_OPTION;
