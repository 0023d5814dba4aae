// Values the module shows to the outside: progress codes on the post port and
// in the progress scratch register, exit codes, fatal codes, outcome bits.
#pragma once

#include <stdint.h>

// Each code with the words it is read by at the bench, in one list: the
// module takes the numbers from it and the host's descriptions take the
// words (sim/names/describe.cpp), so a code cannot change on one side only.
// A list is a macro of rows X(name, value, words); the module's build
// expands only the names and values, so no word reaches the image.
// clang-format off
#define LINKINIT_PROGRESS_CODES(X)                                                                   \
  X(kIdentifyLocalSocket, 0xA0, "local socket identification")                                       \
  X(kPublishContext, 0xA1, "publishing the context address")                                         \
  X(kProbeAgents, 0xA2, "agent probing")                                                             \
  /* agent probing found the hub's strap set */                                                      \
  X(kStrapTopology, 0x03, "agent probing: I/O hub 0 strapped to the sockets")                        \
  X(kLinkDefaults, 0xA3, "link defaults")                                                            \
  X(kDiscoverLinks, 0xA4, "link discovery, untrained-link check, I/O hub link masks")                \
  X(kPreResetHubLinks, 0xA6, "pre-reset phase: hub links set up")                                    \
  X(kPreResetRate, 0xA5, "pre-reset phase: link rate")                                               \
  X(kLinkParameters, 0xA7, "pre-reset phase: link parameter programming")                            \
  X(kLinkParametersDone, 0xA9, "pre-reset phase: link parameters programmed")                        \
  X(kSocketPorts, 0xA8, "pre-reset phase: socket ports")                                             \
  X(kAfterReset, 0xAA, "post-reset phase and topology tuning")                                       \
  X(kPerHubSteps, 0xAB, "per-hub node masks")                                                        \
  X(kRouting, 0xAC, "node target routing")                                                           \
  X(kHubFabric, 0xAD, "hub fabric programming")                                                      \
  X(kHubE0, 0xAE, "I/O hub register 0xE0")                                                           \
  X(kFinalOutcome, 0xAF, "recording the final outcome")                                              \
  X(kComplete, 0xEA, "complete")                                                                     \
  X(kExitResetPending, 0xE9, "exit: a reset is pending")                                             \
  X(kExitRunFlag0, 0xEC, "exit: stop after the post-reset phase (run flag bit 0)")

// Exits after the pre-reset phase, shown in status byte 2 only.
#define LINKINIT_EXIT_CODES(X)                                                                       \
  X(kRateChange, 0xE8, "exit: a rate-change reset is pending")                                       \
  X(kRunFlag1, 0xEB, "exit: stop after the pre-reset phase (run flag bit 1)")

// The major code of a fatal halt: the phase that stopped.
#define LINKINIT_FATAL_MAJORS(X)                                                                     \
  X(kStrapMajor, 0xE0, "agent probing (I/O hub 0's strap)")                                          \
  X(kDiscoveryMajor, 0xE1, "link discovery")                                                         \
  X(kHubPeerMajor, 0xE3, "post-reset phase (I/O hub 1's link to I/O hub 0)")

// The minor code under its major: X(major, name, value, words).
#define LINKINIT_FATAL_MINORS(X)                                                                     \
  X(kStrapMajor, kStrapSocketMissing, 0,                                                             \
    "I/O hub 0 is strapped to the sockets and names a link to a socket that is not present")         \
  X(kDiscoveryMajor, kSocketLinkMissing, 2, "link discovery of a present socket failed")             \
  X(kDiscoveryMajor, kHubLinkMissing, 3, "link discovery of a present I/O hub failed")               \
  X(kDiscoveryMajor, kNodeUnmatched, 4,                                                              \
    "no present socket has the node id a hub's socket link reports, or that socket has no link to a hub") \
  X(kDiscoveryMajor, kNodeIdUnformed, 5,                                                             \
    "a socket's node id cannot be formed: the facing I/O hub link's peer bytes are all zero")        \
  X(kHubPeerMajor, kHub1PeerMissing, 4, "I/O hub 1 is present and neither of its links leads to I/O hub 0")
// clang-format on

namespace linkinit {

#define LINKINIT_CODE(name, value, words) constexpr uint8_t name = value;
#define LINKINIT_MINOR(major, name, value, words) constexpr uint8_t name = value;

namespace progress {
LINKINIT_PROGRESS_CODES(LINKINIT_CODE)
}  // namespace progress

namespace exit_code {
LINKINIT_EXIT_CODES(LINKINIT_CODE)
}  // namespace exit_code

namespace fatal {
LINKINIT_FATAL_MAJORS(LINKINIT_CODE)
LINKINIT_FATAL_MINORS(LINKINIT_MINOR)
}  // namespace fatal

#undef LINKINIT_CODE
#undef LINKINIT_MINOR

// HostBlock run_flags.
constexpr uint8_t kRunFlagStopAfterPostReset = 0x01;
constexpr uint8_t kRunFlagStopAfterPreReset = 0x02;

// result_flags bits, only ever OR-ed in.
namespace outcome_bit {
constexpr uint32_t kComplete = 0x001;
constexpr uint32_t kResetRequested = 0x002;
constexpr uint32_t kResetRequested2 = 0x004;
constexpr uint32_t kAllLinksUp = 0x010;
constexpr uint32_t kHubLinkParams = 0x020;
constexpr uint32_t kFeatures = 0x040;
constexpr uint32_t kLinkParams = 0x080;
constexpr uint32_t kRateChange = 0x100;
constexpr uint32_t kLinkRegister = 0x200;
}  // namespace outcome_bit

enum OutcomeKind : uint8_t {
  kOutcomeRateChange = 1,
  kOutcomeLinkParams = 2,
  kOutcomeComplete = 3,
  kOutcomeHubLinkParams = 4,
  kOutcomeFeatures = 5,
  kOutcomeLinkRegister = 6,
};

constexpr uint8_t kResetKindSettings = 1;
constexpr uint8_t kResetKindRate = 2;
constexpr uint8_t kRateIndexNone = 255;

}  // namespace linkinit
