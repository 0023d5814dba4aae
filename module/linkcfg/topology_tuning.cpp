// Socket tuning registers by topology, and the single-hub fields of I/O hub
// 0 that the fabric allocation later reads back.
#include "context/context.h"
#include "context/report.h"
#include "linkcfg/hub_regs.h"
#include "linkcfg/linkcfg.h"

namespace linkinit {

namespace {

// Socket tuning registers, device 3 function 0: 5-bit fields, the bits
// around them preserved.
constexpr uint8_t kSocketTuneDev = 3;
constexpr uint8_t kSocketTuneFn = 0;
constexpr uint16_t kSocketTune70 = 0x70;
constexpr Field k70Low = field(4, 0);
constexpr Field k70Mid = field(12, 8);
constexpr Field k70High = field(20, 16);
constexpr uint16_t kSocketTune74 = 0x74;
constexpr Field k74Low = field(4, 0);
constexpr Field k74Mid = field(12, 8);
constexpr uint32_t k70Fields = k70Low.mask | k70Mid.mask | k70High.mask;
constexpr uint32_t k74Fields = k74Low.mask | k74Mid.mask;

constexpr RegOp socket_profile_70(uint8_t low, uint8_t mid, uint8_t high) {
  return rmw32(kSocketTune70, ~k70Fields, k70Low.prep(low) | k70Mid.prep(mid) | k70High.prep(high));
}
constexpr RegOp socket_profile_74(uint8_t low, uint8_t mid) {
  return rmw32(kSocketTune74, ~k74Fields, k74Low.prep(low) | k74Mid.prep(mid));
}
constexpr RegOp kSingleHubProfile[] = {socket_profile_70(13, 1, 2), socket_profile_74(2, 3)};
constexpr RegOp kDefaultProfile[] = {socket_profile_70(14, 0, 0), socket_profile_74(0, 0)};

// I/O hub 0 fields on its fabric function (device 16, function 1), in the
// order they are written; status byte 0 marks the point after the first four.
struct HubField {
  uint16_t off;
  uint8_t pos;
  uint8_t width;
  uint8_t value;
};
constexpr HubField kSingleHubFields[] = {
    {kFabricB8, 12, 4, 2}, {kFabricB8, 8, 4, 4},       {kFabricB8, 4, 4, 1},       {kFabricB8, 0, 4, 3},
    {kFabric50, 8, 4, 1},  {kFabricControl, 30, 2, 3}, {kFabricControl, 28, 2, 2}, {kFabricB8, 16, 1, 1},
};
constexpr unsigned kFieldsBeforeMark = 4;

// Replaces one field of a 32-bit register, the value cut to the field's width.
void set_register_field(const LinkContext* c, Reg r, uint8_t pos, uint8_t width, uint32_t value) {
  const uint32_t mask = ((uint32_t(1) << width) - 1) << pos;
  update32(c, r, ~mask, (value << pos) & mask);
}

void tune_sockets(LinkContext* c, const RegOp (&profile)[2]) {
  for (AgentRecord& s : c->sockets)
    if (s.present) run_reg_script(c, agent_reg(&s, kSocketTuneDev, kSocketTuneFn), profile);
}

}  // namespace

void apply_single_hub_tuning(AgentRecord* hub0, LinkContext* c) {
  tune_sockets(c, kSingleHubProfile);
  const Reg fabric = hub_fabric_reg(hub0, 0);
  for (unsigned k = 0; k < sizeof(kSingleHubFields) / sizeof(kSingleHubFields[0]); ++k) {
    if (k == kFieldsBeforeMark) set_status_byte0(c, 1);
    const HubField& f = kSingleHubFields[k];
    set_register_field(c, fabric + f.off, f.pos, f.width, f.value);
  }
}

void apply_default_tuning(LinkContext* c) { tune_sockets(c, kDefaultProfile); }

// With two hubs in a single-hub topology the second visit puts the sockets
// back to the default profile; the hub 0 fields stay.
void tune_for_topology(LinkContext* c) {
  const bool single = single_hub_topology(c);
  for (unsigned h = 0; h < kHubCount; ++h) {
    if (!c->hubs[h].present) continue;
    if (single && h == 0) {
      apply_single_hub_tuning(&c->hubs[0], c);
      set_status_byte1(c, 1);
    } else {
      apply_default_tuning(c);
    }
    set_status_byte1(c, 2);
  }
}

}  // namespace linkinit
