// The pre-reset phase driver: every call enables the hub links; then either
// the links are already up at their settings and only the link option bit
// and the sweep remain, or the rate is decided and, once it agrees with the
// hubs, every link is programmed for the next reset.
#include "context/context.h"
#include "context/outcome.h"
#include "core/codes.h"
#include "linkrate/linkrate.h"
#include "platform/report.h"

namespace linkinit {

void run_pre_reset_phase(LinkContext* c) {
  HostBlock* h = host_of(c);
  setup_hub_links(c);
  report_progress(c, progress::kPreResetHubLinks);
  report_progress(c, progress::kPreResetRate);
  if (h->link_tuning_mode == 0) return;

  if (all_links_up(c)) {
    apply_link_option(c);
    run_tuning_sweep(c);
    return;
  }

  select_link_rate(c);
  if (reset_pending(h) || (h->run_flags & kRunFlagStopAfterPreReset)) return;

  report_progress(c, progress::kLinkParameters);
  program_link_parameters(c);
  program_inactive_hub_links(c);
  report_progress(c, progress::kSocketPorts);
  program_socket_ports(c);
}

}  // namespace linkinit
