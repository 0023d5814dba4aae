#include "entry/entry.h"

#include "context/context.h"
#include "context/outcome.h"
#include "core/codes.h"
#include "discovery/discovery.h"
#include "fabric/fabric.h"
#include "linkcfg/linkcfg.h"
#include "linkrate/linkrate.h"
#include "platform/report.h"
#include "platform/serial_trace.h"

using namespace linkinit;

namespace {

// Every way out of the call returns through run_link_init's one ret.
[[gnu::always_inline]] inline void run_phases(uint32_t host_block) {
  HostBlock* h = record_at<HostBlock>(host_block);
  LinkContext* c = &h->context;

  // Must precede init_context, which would otherwise be wiped; identify_local_socket also counts
  // on the zeros.
  clear_bytes(c, sizeof(LinkContext));
  init_context(c, h);

  report_progress(c, progress::kIdentifyLocalSocket);
  identify_local_socket(c);
  report_progress(c, progress::kPublishContext);
  publish_context(c);
  report_progress(c, progress::kProbeAgents);
  probe_agents(c);
  report_progress(c, progress::kLinkDefaults);
  set_link_defaults(c);
  report_progress(c, progress::kDiscoverLinks);
  discover_links(c);
  // May reset the platform and halt here; otherwise control falls through.
  reset_if_untrained(c);
  for (AgentRecord& hub : c->hubs)
    if (hub.present) configure_hub_link_masks(c, &hub);

  run_pre_reset_phase(c);
  const bool stop_after_pre_reset = h->run_flags & kRunFlagStopAfterPreReset;
  // A rate change ends the call only with a nonzero reset_kind; if the stop flag is set too,
  // kRunFlag1 is the code shown.
  if (h->reset_kind != 0 && (h->result_flags & outcome_bit::kRateChange)) {
    set_status_byte2(c, stop_after_pre_reset ? exit_code::kRunFlag1 : exit_code::kRateChange);
    return;
  }
  if (stop_after_pre_reset) {
    set_status_byte2(c, exit_code::kRunFlag1);
    return;
  }

  report_progress(c, progress::kAfterReset);
  configure_after_reset(c);
  const bool stop_after_post_reset = h->run_flags & kRunFlagStopAfterPostReset;
  // A pending reset returns regardless of the stop flag, which only picks the progress code.
  if (reset_pending(h)) {
    report_progress(c, stop_after_post_reset ? progress::kExitRunFlag0 : progress::kExitResetPending);
    return;
  }
  if (stop_after_post_reset) {
    report_progress(c, progress::kExitRunFlag0);
    return;
  }

  tune_for_topology(c);
  report_progress(c, progress::kPerHubSteps);
  for (AgentRecord& hub : c->hubs) {
    if (!hub.present) continue;
    clear_hub_30e_bit4(&hub);
    program_hub_node_mask(c, &hub);
    // Every hub's late bits, not only this one's, after each node mask: a
    // revision-0x13 hub must not keep the node mask enable its node mask
    // has just set, so with two hubs hub 0's clears are made twice and hub
    // 1's enable is cleared both before and after its node mask.
    clear_rev19_hub_bits(c);
  }
  report_progress(c, progress::kRouting);
  program_routing(c);
  report_progress(c, progress::kHubFabric);
  program_hub_fabric(c);
  report_progress(c, progress::kHubE0);
  update_hub_e0(c);
  report_progress(c, progress::kFinalOutcome);
  // The early returns skip this, so kOutcomeComplete is recorded here only after the full
  // sequence.
  record_outcome(kOutcomeComplete, c, h);
  report_progress(c, progress::kComplete);
}

}  // namespace

extern "C" LINKINIT_ENTRY void run_link_init(uint32_t host_block) {
  run_phases(host_block);
  serial::ret();
}
