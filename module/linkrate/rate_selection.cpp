// The link rate decision. Sockets take their target rate code for the next
// reset; the hubs' rate is fixed outside the module and only read, so a rate
// the hubs do not run at becomes a change request for the caller.
#include "context/context.h"
#include "context/outcome.h"
#include "core/codes.h"
#include "core/status.h"
#include "linkrate/linkrate.h"
#include "platform/report.h"
#include "regs/hub_control.h"
#include "regs/link_a.h"
#include "regs/parts.h"

namespace linkinit {

using namespace phy;

namespace {

// requested_rate codes besides the rate indices 1, 2, 3.
constexpr uint8_t kRequestLeaveAlone = 6;
constexpr uint8_t kRequestAuto = 32;  // follow the hubs if every socket link can

// The hub rate field 0..3 stands for rate index 1, 2, 3, 0.
constexpr uint8_t kHubRateFromRequestBelow = kHubRev10;  // hub 0 revisions that cannot report it

namespace path = status::rate;

uint8_t request_value(uint8_t code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case kRequestAuto:
      return code;
    default:
      return 0;
  }
}

uint8_t rate_of_hub_field(uint8_t field_value) { return uint8_t((field_value + 1) & 3); }

bool follows_hubs(uint8_t request) { return request == 0 || request == kRequestAuto; }

// What the active socket links run at: the lowest of their top rate codes
// and the highest of their bottom ones. Without an active socket link the
// lowest top code stays 0xFF, which is no rate: the socket limit is then
// none and support for a rate is never asked.
struct SocketRates {
  uint8_t lowest_max;
  uint8_t highest_min;
};

// Kept out of line: folded into the decision it costs more code than the call.
[[gnu::noinline]] SocketRates socket_rates(const LinkContext* c) {
  uint8_t lowest_max = 0xFF;
  uint8_t highest_min = 0;
  for (unsigned n = kFirstSocketLink; n < kFirstHubLink; ++n)
    if (const LinkRecord* l = active_link(c, n)) {
      if (l->max_rate_code < lowest_max) lowest_max = l->max_rate_code;
      if (l->min_rate_code > highest_min) highest_min = l->min_rate_code;
    }
  return {lowest_max, highest_min};
}

// The slowest top rate over the active socket links.
uint8_t socket_rate_limit(const SocketRates& r) { return rate_index_of_code(r.lowest_max); }

// A rate every active socket link runs: its code lies within each link's
// range, so within the narrowest of them.
bool sockets_support_rate(const SocketRates& r, uint8_t rate_index) {
  const uint8_t code = rate_code_of(rate_index);
  return code >= r.highest_min && code <= r.lowest_max;
}

// The hubs' rate index, or kRateIndexNone when two hubs disagree; fields
// receives both raw hub rate fields (0 for an absent hub).
uint8_t read_hub_rate(const LinkContext* c, uint8_t fields[2]) {
  uint8_t* field = fields;
  for (const AgentRecord& hub : c->hubs)
    *field++ = hub.present ? uint8_t(hub_ctl::kRateField.get(read32(c, hub_ctl_reg(&hub, hub_ctl::kHubRate)))) : 0;
  if (two_hubs(c) && fields[0] != fields[1]) return kRateIndexNone;
  return rate_of_hub_field(fields[0]);
}

void program_socket_rates(const LinkContext* c, uint8_t rate_index) {
  const uint32_t code = rate_code_of(rate_index) & kTargetRateMask;
  set_status_byte0(c, status::rate::kWritingTargets);
  for (unsigned n = kFirstSocketLink; n < kFirstHubLink; ++n)
    if (const LinkRecord* l = active_link(c, n)) write32(c, link_reg(l, kBlockA, kTargetRate), code);
}

void accept_rate(LinkContext* c, uint8_t rate, uint8_t step) {
  set_status_byte2(c, step);
  c->selected_rate = rate;
  program_socket_rates(c, rate);
}

void request_rate_change(LinkContext* c, uint8_t rate, uint8_t step) {
  HostBlock* h = host_of(c);
  h->rate_result = rate;
  set_status_byte2(c, step);
  record_outcome(kOutcomeRateChange, c, h);
}

}  // namespace

void select_link_rate(LinkContext* c) {
  const HostBlock* h = host_of(c);
  if (h->requested_rate == kRequestLeaveAlone) return;
  uint8_t want = request_value(h->requested_rate);
  const SocketRates sockets = socket_rates(c);
  const uint8_t limit = socket_rate_limit(sockets);

  uint8_t fields[2] = {0, 0};
  const uint8_t hubs =
      (h->hub_rate_from_request && c->hubs[0].revision < kHubRateFromRequestBelow) ? want : read_hub_rate(c, fields);
  set_status_byte2(c, path::kStart);

  if (hubs == kRateIndexNone) {
    const uint8_t slower = fields[0] < fields[1] ? fields[0] : fields[1];
    request_rate_change(c, follows_hubs(want) ? rate_of_hub_field(slower) : want, path::kHubsDisagree);
    return;
  }
  set_status_byte2(c, path::kHubsAgree);

  // The rate wanted is then either the hubs' rate, accepted, or a change.
  uint8_t accepted = path::kAccept;
  uint8_t changed = path::kChange;
  if (limit == kRateIndexNone) {
    set_status_byte2(c, path::kNoSocketLimit);
    if (follows_hubs(want)) want = hubs;
    accepted = path::kAcceptHubRate;
    changed = path::kRequestNotHubRate;
  } else {
    if (want == kRequestAuto) want = hubs;
    if (want == 0 || !sockets_support_rate(sockets, want)) want = limit;
    set_status_byte2(c, path::kSocketLimit);
  }
  if (want == hubs)
    accept_rate(c, want, accepted);
  else
    request_rate_change(c, want, changed);
}

}  // namespace linkinit
