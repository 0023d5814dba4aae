// Values the module shows to the outside: progress codes on the post port and
// in the progress scratch register, exit codes, fatal codes, outcome bits.
#pragma once

#include <stdint.h>

namespace linkinit {

namespace progress {
constexpr uint8_t kIdentifyLocalSocket = 0xA0;
constexpr uint8_t kPublishContext = 0xA1;
constexpr uint8_t kProbeAgents = 0xA2;
constexpr uint8_t kStrapTopology = 0x03;  // agent probing found the hub's strap set
constexpr uint8_t kLinkDefaults = 0xA3;
constexpr uint8_t kDiscoverLinks = 0xA4;
constexpr uint8_t kPreResetHubLinks = 0xA6;
constexpr uint8_t kPreResetRate = 0xA5;
constexpr uint8_t kLinkParameters = 0xA7;
constexpr uint8_t kLinkParametersDone = 0xA9;
constexpr uint8_t kSocketPorts = 0xA8;
constexpr uint8_t kAfterReset = 0xAA;
constexpr uint8_t kPerHubSteps = 0xAB;
constexpr uint8_t kRouting = 0xAC;
constexpr uint8_t kHubFabric = 0xAD;
constexpr uint8_t kHubE0 = 0xAE;
constexpr uint8_t kFinalOutcome = 0xAF;
constexpr uint8_t kComplete = 0xEA;
constexpr uint8_t kExitResetPending = 0xE9;
constexpr uint8_t kExitRunFlag0 = 0xEC;
}  // namespace progress

// Exits after the pre-reset phase, shown in status byte 2 only.
namespace exit_code {
constexpr uint8_t kRateChange = 0xE8;
constexpr uint8_t kRunFlag1 = 0xEB;
}  // namespace exit_code

namespace fatal {
constexpr uint8_t kStrapMajor = 0xE0;
constexpr uint8_t kStrapSocketMissing = 0;
constexpr uint8_t kDiscoveryMajor = 0xE1;
constexpr uint8_t kSocketLinkMissing = 2;
constexpr uint8_t kHubLinkMissing = 3;
constexpr uint8_t kNodeUnmatched = 4;
constexpr uint8_t kNodeIdUnformed = 5;
constexpr uint8_t kHubPeerMajor = 0xE3;
constexpr uint8_t kHub1PeerMissing = 4;
}  // namespace fatal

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
