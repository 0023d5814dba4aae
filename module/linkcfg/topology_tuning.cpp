// Socket tuning registers by topology, and the single-hub fields of I/O hub
// 0 that the fabric allocation later reads back.
#include "context/context.h"
#include "core/status.h"
#include "linkcfg/linkcfg.h"
#include "platform/reg_script.h"
#include "platform/report.h"
#include "regs/hub_fabric.h"
#include "regs/socket.h"

namespace linkinit {

namespace {

using namespace socket_fn;

// The tuning fields (5 bits at 0, 8 and 16 of 0x70, at 0 and 8 of 0x74) by
// profile; the bits around them are kept.
constexpr RegRow kSingleHubProfile[] = {
    rmw32(kTune70, 0xFFE0E0E0, 0x0002010D),  // 13, 1, 2
    rmw32(kTune74, 0xFFFFE0E0, 0x00000302),  // 2, 3
};
constexpr RegRow kDefaultProfile[] = {
    rmw32(kTune70, 0xFFE0E0E0, 0x0000000E),  // 14, 0, 0
    rmw32(kTune74, 0xFFFFE0E0, 0x00000000),
};
static_assert(kSingleHubProfile[0].keep == ~(kTune70Low.mask | kTune70Mid.mask | kTune70High.mask) &&
                  kSingleHubProfile[1].keep == ~(kTune74Low.mask | kTune74Mid.mask),
              "tuning fields");

// I/O hub 0's fabric function, in the order written; status byte 0 marks
// the point after the first four.
constexpr RegRow kSingleHubFabric[] = {
    rmw32(hub_fabric::kSingleHubTuning, 0xFFFF0FFF, 0x00002000),  // Q := 2
    rmw32(hub_fabric::kSingleHubTuning, 0xFFFFF0FF, 0x00000400),  // R := 4
    rmw32(hub_fabric::kSingleHubTuning, 0xFFFFFF0F, 0x00000010),  // P := 1
    rmw32(hub_fabric::kSingleHubTuning, 0xFFFFFFF0, 0x00000003),  // S := 3
};
constexpr RegRow kSingleHubFabricAfterMark[] = {
    rmw32(hub_fabric::kFabricConfig, 0xFFFFF0FF, 0x00000100), rmw32(hub_fabric::kControl, 0x3FFFFFFF, 0xC0000000),
    rmw32(hub_fabric::kControl, 0xCFFFFFFF, 0x20000000),
    rmw32(hub_fabric::kSingleHubTuning, 0xFFFEFFFF, 0x00010000),  // the flag
};

void tune_sockets(LinkContext* c, const RegRow (&profile)[2]) {
  for (AgentRecord& s : c->sockets)
    if (s.present) run_rows(c, agent_reg(&s, kTuneDev, kTuneFn), profile);
}

}  // namespace

// I/O hub 0's fields; the sockets take the single-hub profile beside them.
void apply_single_hub_tuning(AgentRecord* hub0, LinkContext* c) {
  const Reg fabric = hub_fabric_reg(hub0, 0);
  run_rows(c, fabric, kSingleHubFabric);
  set_status_byte0(c, status::after_reset::kSingleHubFieldsWritten);
  run_rows(c, fabric, kSingleHubFabricAfterMark);
}

// The single-hub settings belong to the visit of I/O hub 0. With two hubs
// in a single-hub topology the second visit puts the sockets back to the
// default profile; the hub 0 fields stay.
void tune_for_topology(LinkContext* c) {
  bool single = single_hub_topology(c);
  for (AgentRecord& hub : c->hubs) {
    if (hub.present) {
      tune_sockets(c, single ? kSingleHubProfile : kDefaultProfile);
      if (single) {
        apply_single_hub_tuning(&hub, c);
        set_status_byte1(c, status::after_reset::kSingleHubTuned);
      }
      set_status_byte1(c, status::after_reset::kHubTuned);
    }
    single = false;
  }
}

}  // namespace linkinit
