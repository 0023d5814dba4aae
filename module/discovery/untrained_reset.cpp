// While links are not all up, a socket whose link field was never set gets it
// filled from the register's low bits, and the platform is reset so that the
// new value takes effect. The next call finds the field set and goes on.
#include "context/context.h"
#include "context/outcome.h"
#include "core/bits.h"
#include "discovery/discovery.h"
#include "discovery/hub_registers.h"
#include "platform/config.h"

namespace linkinit {

namespace {

// In the socket's device 0, function 0.
constexpr uint32_t kLinkFieldRegister = 0xC0;
constexpr Field kLinkField = field(14, 8);
constexpr unsigned kLinkFieldFromLowBits = 8;  // bits 0..6 move up into the field
constexpr uint32_t kLinkFieldSet = bit(15);

// I/O hub 0, device 20, function 2: a 0-to-1 edge of bit 10 resets the platform.
constexpr uint32_t kResetControl = 0xCC;
constexpr uint32_t kResetStrobe = bit(10);

Reg link_field_register(const AgentRecord& s) { return agent_reg(&s, kSocketDev, kSocketFn, kLinkFieldRegister); }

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
    write32(c, r, (read32(c, r) << kLinkFieldFromLowBits) | kLinkFieldSet);
  }

  // The edge is made even when bit 10 already reads 0.
  const Reg reset = hubreg::kHub0Ctl + kResetControl;
  const uint32_t r = read32(c, reset) & ~kResetStrobe;
  write32(c, reset, r);
  write32(c, reset, r | kResetStrobe);
  halt_processor();
}

}  // namespace linkinit
