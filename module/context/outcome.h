// Outcome kinds recorded into the output area, and the tests the entry
// sequence and the phases decide on.
#pragma once

#include <stdint.h>

#include "core/records.h"

namespace linkinit {

void record_outcome(uint8_t kind, const LinkContext* c, HostBlock* h);
[[gnu::pure]] bool all_links_up(const LinkContext* c);
[[gnu::pure]] bool reset_pending(const HostBlock* h);
uint8_t current_rate_index(const LinkContext* c);

// Rate index 1, 2, 3 and its socket link rate code 18, 22, 24.
uint8_t rate_code_of(uint8_t rate_index);
// 1, 2, 3 for the codes 18, 22, 24; 255 for any other code.
uint8_t rate_index_of_code(uint8_t rate_code);

}  // namespace linkinit
