// The post-reset phase driver: hub link settings around the link feature
// negotiation, each change recorded as the outcome that asks for a reset.
#include "context/context.h"
#include "context/outcome.h"
#include "core/codes.h"
#include "core/status.h"
#include "linkcfg/linkcfg.h"
#include "platform/report.h"

namespace linkinit {

void configure_after_reset(LinkContext* c) {
  using namespace status::after_reset;
  HostBlock* h = host_of(c);

  set_status_byte2(c, kHubLinkSettings);
  if (!hub_link_params_match(c)) {
    program_hub_link_params(c);
    record_outcome(kOutcomeHubLinkParams, c, h);
  }
  if (update_hub_fe4(c)) record_outcome(kOutcomeLinkRegister, c, h);
  set_hub1_peer_link_bit(c);

  set_status_byte2(c, kNegotiation);
  if (negotiate_link_features(c)) record_outcome(kOutcomeFeatures, c, h);
  apply_rev16_settings(c);
  apply_hub_link_constants(c);
  set_status_byte2(c, kTopologyTuning);
}

}  // namespace linkinit
