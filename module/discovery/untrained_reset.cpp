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

Reg link_field_register(const AgentRecord& s) { return agent_reg(&s, kDev, kFn, kLinkFieldReg); }

}  // namespace

void reset_if_untrained(LinkContext* c) {
  if (all_links_up(c)) return;
  bool need = false;
  for (const AgentRecord& s : c->sockets)
    if (s.present && kLinkField.get(read32(c, link_field_register(s))) == 0) need = true;
  if (!need) return;

  // The whole register moves up by 8 bits; a zero low field stays zero and
  // the next call resets again.
  for (const AgentRecord& s : c->sockets) {
    if (!s.present) continue;
    const Reg r = link_field_register(s);
    write32(c, r, (read32(c, r) << kLinkFieldFromSource) | kLinkFieldSet);
  }

  // The edge is made even when bit 10 already reads 0.
  const Reg reset = hub_ctl::kHub0 + hub_ctl::kResetControl;
  const uint32_t r = read32(c, reset) & ~hub_ctl::kPlatformReset;
  write32(c, reset, r);
  write32(c, reset, r | hub_ctl::kPlatformReset);
  halt_processor();
}

}  // namespace linkinit
