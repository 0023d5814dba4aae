// Socket tuning registers by topology, and the single-hub fields of I/O hub
// 0 that the fabric allocation later reads back.
#include "context/context.h"
#include "context/report.h"
#include "core/status.h"
#include "linkcfg/linkcfg.h"
#include "regs/hub_fabric.h"
#include "regs/socket.h"

namespace linkinit {

namespace {

using namespace socket_fn;

constexpr uint32_t k70Fields = kTune70Low.mask | kTune70Mid.mask | kTune70High.mask;
constexpr uint32_t k74Fields = kTune74Low.mask | kTune74Mid.mask;

constexpr RegOp socket_profile_70(uint8_t low, uint8_t mid, uint8_t high) {
  return rmw32(kTune70, ~k70Fields, kTune70Low.prep(low) | kTune70Mid.prep(mid) | kTune70High.prep(high));
}
constexpr RegOp socket_profile_74(uint8_t low, uint8_t mid) {
  return rmw32(kTune74, ~k74Fields, kTune74Low.prep(low) | kTune74Mid.prep(mid));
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
    {hub_fabric::kSingleHubTuning, 12, 4, 2}, {hub_fabric::kSingleHubTuning, 8, 4, 4},
    {hub_fabric::kSingleHubTuning, 4, 4, 1},  {hub_fabric::kSingleHubTuning, 0, 4, 3},
    {hub_fabric::kFabricConfig, 8, 4, 1},     {hub_fabric::kControl, 30, 2, 3},
    {hub_fabric::kControl, 28, 2, 2},         {hub_fabric::kSingleHubTuning, 16, 1, 1},
};
constexpr unsigned kFieldsBeforeMark = 4;

// Replaces one field of a 32-bit register, the value cut to the field's width.
void set_register_field(const LinkContext* c, Reg r, uint8_t pos, uint8_t width, uint32_t value) {
  const uint32_t mask = ((uint32_t(1) << width) - 1) << pos;
  update32(c, r, ~mask, (value << pos) & mask);
}

void tune_sockets(LinkContext* c, const RegOp (&profile)[2]) {
  for (AgentRecord& s : c->sockets)
    if (s.present) run_reg_script(c, agent_reg(&s, kTuneDev, kTuneFn), profile);
}

}  // namespace

void apply_single_hub_tuning(AgentRecord* hub0, LinkContext* c) {
  tune_sockets(c, kSingleHubProfile);
  const Reg fabric = hub_fabric_reg(hub0, 0);
  for (unsigned k = 0; k < sizeof(kSingleHubFields) / sizeof(kSingleHubFields[0]); ++k) {
    if (k == kFieldsBeforeMark) set_status_byte0(c, status::after_reset::kSingleHubFieldsWritten);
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
      set_status_byte1(c, status::after_reset::kSingleHubTuned);
    } else {
      apply_default_tuning(c);
    }
    set_status_byte1(c, status::after_reset::kHubTuned);
  }
}

}  // namespace linkinit
