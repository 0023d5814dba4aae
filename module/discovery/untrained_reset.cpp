// While links are not all up, a socket whose link field was never set gets it
// filled from the register's low bits, and the platform is reset so that the
// new value takes effect. The next call finds the field set and goes on.
#include "context/context.h"
#include "context/outcome.h"
#include "core/bits.h"
#include "discovery/discovery.h"
#include "platform/config.h"
#include "regs/hub_control.h"
#include "regs/socket.h"

namespace linkinit {

namespace {

using namespace socket_fn;

// The source field moves up into the link field.
constexpr unsigned kLinkFieldFromSource = kLinkField.shift() - kLinkFieldSource.shift();

enum class FieldPass { kCountUnset, kFill };

// Reads the link field register of every present socket. kCountUnset returns
// how many fields are unset; kFill writes each register back moved up by 8
// bits with the set bit: a zero low field stays zero and the next call
// resets again. Out of line: one loop serves both passes.
[[gnu::noinline]] unsigned visit_link_fields(const LinkContext* c, FieldPass pass) {
  unsigned unset = 0;
  for (const AgentRecord& s : c->sockets) {
    if (!s.present) continue;
    const Reg r = agent_reg(&s, kDev, kFn, kLinkFieldReg);
    const uint32_t v = read32(c, r);
    if (pass == FieldPass::kFill)
      write32(c, r, (v << kLinkFieldFromSource) | kLinkFieldSet);
    else if (kLinkField.get(v) == 0)
      ++unset;
  }
  return unset;
}

}  // namespace

void reset_if_untrained(LinkContext* c) {
  if (all_links_up(c) || visit_link_fields(c, FieldPass::kCountUnset) == 0) return;
  visit_link_fields(c, FieldPass::kFill);

  // The edge is made even when bit 10 already reads 0.
  const Reg reset = hub_ctl::kHub0 + hub_ctl::kResetControl;
  const uint32_t r = read32(c, reset) & ~hub_ctl::kPlatformReset;
  write32(c, reset, r);
  write32(c, reset, r | hub_ctl::kPlatformReset);
  halt_processor();
}

}  // namespace linkinit
