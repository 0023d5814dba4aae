/*
 * Turns the one-byte codes of the module into text by searching two constant tables from the top.
 * Progress and exit codes share one table, while fatal codes are keyed by major and minor
 * together. The functions keep no state, and a code without a row is an ordinary result and not an
 * error.
 */
#include "describe.h"

#include "core/codes.h"

namespace sim {

using namespace linkinit;

namespace {

// text points at a string literal, so rows need no cleanup, and the lookup returns its own copy.
struct Name {
  uint8_t code;
  const char* text;
};

// The order of rows matters only if two constants have the same value: the search stops at the
// first, so the later text would never be shown.
constexpr Name kProgress[] = {
    {progress::kIdentifyLocalSocket, "local socket identification"},
    {progress::kPublishContext, "publishing the context address"},
    {progress::kProbeAgents, "agent probing"},
    {progress::kStrapTopology, "agent probing: I/O hub 0 strapped to the sockets"},
    {progress::kLinkDefaults, "link defaults"},
    {progress::kDiscoverLinks, "link discovery, untrained-link check, I/O hub link masks"},
    {progress::kPreResetHubLinks, "pre-reset phase: hub links set up"},
    {progress::kPreResetRate, "pre-reset phase: link rate"},
    {progress::kLinkParameters, "pre-reset phase: link parameter programming"},
    {progress::kLinkParametersDone, "pre-reset phase: link parameters programmed"},
    {progress::kSocketPorts, "pre-reset phase: socket ports"},
    {progress::kAfterReset, "post-reset phase and topology tuning"},
    {progress::kPerHubSteps, "per-hub node masks"},
    {progress::kRouting, "node target routing"},
    {progress::kHubFabric, "hub fabric programming"},
    {progress::kHubE0, "I/O hub register 0xE0"},
    {progress::kFinalOutcome, "recording the final outcome"},
    {progress::kComplete, "complete"},
    {progress::kExitResetPending, "exit: a reset is pending"},
    {progress::kExitRunFlag0, "exit: stop after the post-reset phase (run flag bit 0)"},
    {exit_code::kRateChange, "exit: a rate-change reset is pending"},
    {exit_code::kRunFlag1, "exit: stop after the pre-reset phase (run flag bit 1)"},
};

struct Fatal {
  uint8_t major, minor;
  const char* text;
};

// Several rows share kDiscoveryMajor, so the major code alone does not settle the text. A new
// major code needs a row here before is_fatal_major recognises it.
constexpr Fatal kFatal[] = {
    {fatal::kStrapMajor, fatal::kStrapSocketMissing,
     "I/O hub 0 is strapped to the sockets and names a link to a socket that is not present"},
    {fatal::kDiscoveryMajor, fatal::kSocketLinkMissing, "link discovery of a present socket failed"},
    {fatal::kDiscoveryMajor, fatal::kHubLinkMissing, "link discovery of a present I/O hub failed"},
    {fatal::kDiscoveryMajor, fatal::kNodeUnmatched,
     "no present socket has the node id a hub's socket link reports, or that socket has no link to a hub"},
    {fatal::kDiscoveryMajor, fatal::kNodeIdUnformed,
     "a socket's node id cannot be formed: the facing I/O hub link's peer bytes are all zero"},
    {fatal::kHubPeerMajor, fatal::kHub1PeerMissing,
     "I/O hub 1 is present and neither of its links leads to I/O hub 0"},
};

}  // namespace

std::string progress_name(uint8_t code) {
  for (const Name& n : kProgress)
    if (n.code == code) return n.text;
  return {};
}

std::string fatal_condition(uint8_t major, uint8_t minor) {
  // Both bytes have to match the same row; a known major with an unlisted minor gives the empty
  // string, although is_fatal_major is true for that major.
  for (const Fatal& f : kFatal)
    if (f.major == major && f.minor == minor) return f.text;
  return {};
}

bool is_fatal_major(uint8_t code) {
  // Repeated majors do no harm, as the first hit answers the question.
  for (const Fatal& f : kFatal)
    if (f.major == code) return true;
  return false;
}

}  // namespace sim
