#include "platform/reg_script.h"

#include "platform/report.h"

namespace linkinit {

namespace {

void run_row(const LinkContext* c, Reg r, const RegRow& row, uint32_t& kept) {
  // Most rows are 32-bit updates: they are told apart with one comparison.
  if (row.kind() == RegRow::kind_of(RegRow::kUpdate, 2)) {
    update32(c, r, row.keep, row.value);
    return;
  }
  const unsigned log2_width = row.log2_width();
  switch (row.op()) {
    case RegRow::kPut:
      if (log2_width == 0)
        write8(c, r, uint8_t(row.value));
      else if (log2_width == 1)
        write16(c, r, uint16_t(row.value));
      else
        write32(c, r, row.value);
      return;
    case RegRow::kStrobe:
      kept = read32(c, r) & row.keep;
      [[fallthrough]];
    case RegRow::kAgain:
      write32(c, r, kept | row.value);
      return;
    case RegRow::kUpdate:
      if (log2_width == 0)
        update8(c, r, uint8_t(row.keep), uint8_t(row.value));
      else
        update32(c, r, row.keep, row.value);
      return;
  }
}

}  // namespace

LINKINIT_CALLEE_POPS void walk_rows(const LinkContext* c, Reg base, const RegRow* rows, unsigned count,
                                    uint32_t gates) {
  gates |= bit(kGateAlways);
  // An again row that runs before any strobe has run therefore writes just its own value.
  uint32_t kept = 0;
  for (unsigned i = 0; i < count; ++i) {
    const RegRow& row = rows[i];
    if (row.status) set_status_byte2(c, row.status);
    if (gates & bit(row.gate)) run_row(c, base + row.off(), row, kept);
  }
}

}  // namespace linkinit
