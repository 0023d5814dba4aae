#include "context/outcome.h"

#include "context/context.h"
#include "core/codes.h"

namespace linkinit {

namespace {

struct LI_PACKED OutcomeRow {
  uint8_t kind;
  uint16_t bits;
  uint8_t reset_kind;  // 0: left as it is
};

// By kind, from kind 1.
constexpr OutcomeRow kOutcomes[] = {
    {kOutcomeRateChange, 0x106, kResetKindRate},
    {kOutcomeLinkParams, 0x086, kResetKindSettings},
    {kOutcomeComplete, 0x001, 0},
    {kOutcomeHubLinkParams, 0x026, kResetKindSettings},
    {kOutcomeFeatures, 0x046, kResetKindSettings},
    {kOutcomeLinkRegister, 0x206, kResetKindSettings},
};
constexpr unsigned kOutcomeKinds = sizeof kOutcomes / sizeof kOutcomes[0];

constexpr bool rows_by_kind() {
  for (unsigned i = 0; i < kOutcomeKinds; ++i)
    if (kOutcomes[i].kind != i + 1) return false;
  return true;
}
static_assert(rows_by_kind(), "kOutcomes is indexed by kind - 1");

}  // namespace

void record_outcome(uint8_t kind, const LinkContext* c, HostBlock* h) {
  if (kind >= 1 && kind <= kOutcomeKinds) {
    const OutcomeRow& row = kOutcomes[kind - 1];
    h->result_flags |= row.bits;
    if (row.reset_kind) h->reset_kind = row.reset_kind;
    if (kind == kOutcomeComplete) h->rate_index = current_rate_index(c);
  }
  if (all_links_up(c)) h->result_flags |= outcome_bit::kAllLinksUp;
}

// Trained link ends against the count a complete platform of this shape has.
bool all_links_up(const LinkContext* c) {
  uint8_t total = 0;
  for (unsigned n = 0; n < kLinkNumbers; ++n)
    if (const LinkRecord* l = active_link(c, n)) total = uint8_t(total + l->trained);
  // Two ends for every hub, four more with the second socket; no hub, no platform.
  const unsigned hubs = hub_count(c);
  return hubs != 0 && total == 2 * hubs + (is_single_socket_mode(c) ? 0 : 4);
}

// Kind 6 (bit 9) alone does not make a reset pending.
bool reset_pending(const HostBlock* h) {
  if (h->reset_kind == 0) return false;
  const uint32_t f = h->result_flags;
  return (f & outcome_bit::kHubLinkParams) || (f & outcome_bit::kFeatures) ||
         ((f & outcome_bit::kLinkParams) && h->link_tuning_mode != 0) || (f & outcome_bit::kRateChange);
}

uint8_t rate_code_of(uint8_t rate_index) {
  switch (rate_index) {
    case 1:
      return 18;
    case 2:
      return 22;
    case 3:
      return 24;
    default:
      return 0;
  }
}

uint8_t rate_index_of_code(uint8_t rate_code) {
  switch (rate_code) {
    case 18:
      return 1;
    case 22:
      return 2;
    case 24:
      return 3;
    default:
      return kRateIndexNone;
  }
}

// The first active link of the first socket that has one decides.
uint8_t current_rate_index(const LinkContext* c) {
  for (unsigned n = kFirstSocketLink; n < kFirstHubLink; ++n)
    if (const LinkRecord* l = active_link(c, n)) return rate_index_of_code(l->cur_rate_code);
  return kRateIndexNone;
}

}  // namespace linkinit
