/*
 * Maps each bus to its agent, taking the buses from the [platform] section or else from registers,
 * and uses the map to add a register note to trace lines.
 */
#include "sim/names/annotate.h"

#include "sim/input/scenario.h"
#include "sim/models/description.h"

namespace sim {

regmap::Buses buses_of(const Scenario& s) {
  regmap::Buses b;
  // The module looks for the sockets at top_bus and the bus below it.
  const uint8_t top = s.host().top_bus;
  b.socket[0] = top;
  b.socket[1] = uint8_t(top - 1);
  if (s.platform) {
    for (unsigned i = 0; i < 2; ++i) {
      const AgentDesc& sock = s.platform->agents[kSocket0 + i];
      const AgentDesc& hub = s.platform->agents[kHub0 + i];
      if (sock.defined) b.socket[i] = sock.bus;
      // -1 marks a hub the platform lacks; an absent socket keeps the bus guessed above.
      b.hub[i] = hub.defined ? hub.bus : -1;
    }
    return b;
  }
  const Bdf id = make_bdf(0, 20, 0);
  if (s.regs.exists(id)) {
    const uint8_t bus = uint8_t(s.regs.read(id, 0x160, 1)), limit = uint8_t(s.regs.read(id, 0x161, 1));
    // Bus 0 is I/O hub 0's own, so a pair of zeros means no second hub.
    if (bus <= limit && bus != 0) b.hub[1] = bus;
  }
  return b;
}

std::string format_annotated_trace(const std::vector<Event>& events, const regmap::Buses& buses) {
  std::string out;
  for (const Event& e : events) {
    append_event(out, e);
    const std::string note = regmap::annotate(buses, e);
    if (!note.empty()) out += "  # " + note;
    out.push_back('\n');
  }
  return out;
}

}  // namespace sim
