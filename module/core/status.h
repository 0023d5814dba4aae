// The status bytes of the progress scratch register, by the progress code
// they are shown under: where inside a phase the module is. Byte 2 names the
// step; bytes 1 and 0 follow the agents, links and sub-steps inside it. The
// same names are what the bench tools print.
#pragma once

#include <stdint.h>

namespace linkinit::status {

// Under kProbeAgents and kStrapTopology, status byte 2: the path taken.
namespace probe {
constexpr uint8_t kHubsProbed = 1;
constexpr uint8_t kOneSocket = 2;
constexpr uint8_t kStrapped = 5;
constexpr uint8_t kSocketPair = 6;
constexpr uint8_t kDone = 7;
}  // namespace probe

// Under kDiscoverLinks.
namespace discovery {
// Byte 2.
constexpr uint8_t kSocketLinks = 1;
constexpr uint8_t kSocketLinksDone = 2;
constexpr uint8_t kHubLinks = 3;
constexpr uint8_t kHubLinksDone = 4;
constexpr uint8_t kNodeIds = 5;
constexpr uint8_t kPeersDone = 6;
// Byte 1, through one agent's links.
constexpr uint8_t kAgentStarted = 0x10;
constexpr uint8_t kLinkStarted = 0x11;
constexpr uint8_t kProbingLink = 0x12;
constexpr uint8_t kReadingCapability = 0x13;
constexpr uint8_t kReadingTrained = 0x14;
constexpr uint8_t kCapturingReport = 0x15;
constexpr uint8_t kLinkActive = 0x16;
constexpr uint8_t kLinkDone = 0x17;
constexpr uint8_t kAgentLinksDone = 0x18;
constexpr uint8_t kAgentOk = 0x19;
// Byte 0.
constexpr uint8_t kLinkDead = 0x10;
}  // namespace discovery

// Under kPreResetRate, byte 2: the path through the rate decision; byte 0
// while the target rate is written.
namespace rate {
constexpr uint8_t kStart = 1;
constexpr uint8_t kHubsDisagree = 2;
constexpr uint8_t kHubsAgree = 3;
constexpr uint8_t kNoSocketLimit = 4;
constexpr uint8_t kAcceptHubRate = 5;
constexpr uint8_t kRequestNotHubRate = 6;
constexpr uint8_t kSocketLimit = 7;
constexpr uint8_t kAccept = 8;
constexpr uint8_t kChange = 9;
constexpr uint8_t kWritingTargets = 1;  // byte 0
}  // namespace rate

// Under kLinkParameters: byte 2 the kind of agent, byte 1 the link index,
// byte 0 the step of one link.
namespace link_params {
constexpr uint8_t kSocketLinks = 1;
constexpr uint8_t kHubLinks = 2;
constexpr uint8_t kLookingUpOptions = 1;
constexpr uint8_t kWindowSteps = 2;
constexpr uint8_t kParamRegisters = 3;
constexpr uint8_t kLinkSetup = 4;
}  // namespace link_params

// Under kSocketPorts: byte 2 start and end, byte 1 the socket, byte 0 the port.
namespace ports {
constexpr uint8_t kStart = 1;
constexpr uint8_t kDone = 2;
constexpr uint8_t kPortAInUse = 1;
constexpr uint8_t kPortAUnused = 2;
constexpr uint8_t kPortBInUse = 3;
constexpr uint8_t kPortBUnused = 4;
}  // namespace ports

// Under kAfterReset.
namespace after_reset {
// Byte 2.
constexpr uint8_t kHubLinkSettings = 1;
constexpr uint8_t kNegotiation = 2;
constexpr uint8_t kTopologyTuning = 3;
// Bytes 1 and 0 beside kHubLinkSettings.
constexpr uint8_t kSingleHubParamsWritten = 1;  // byte 1
constexpr uint8_t kDefaultParamsWritten = 2;    // byte 1
constexpr uint8_t kWritingDefaultParams = 1;    // byte 0
constexpr uint8_t kWritingLinkParams = 2;       // byte 0
// Byte 1 beside kNegotiation: the passes.
constexpr uint8_t kPrepAndSocketFeature2 = 1;
constexpr uint8_t kSocketFeature1 = 2;
constexpr uint8_t kHubFeature2 = 3;
constexpr uint8_t kHubFeature1 = 4;
constexpr uint8_t kLinkGroups = 5;
// Bytes 1 and 0 beside kTopologyTuning.
constexpr uint8_t kSingleHubTuned = 1;          // byte 1
constexpr uint8_t kHubTuned = 2;                // byte 1
constexpr uint8_t kSingleHubFieldsWritten = 1;  // byte 0
}  // namespace after_reset

// Under kPerHubSteps, byte 2: one hub's node mask.
namespace node_mask {
constexpr uint8_t kFollowingLink1 = 1;
constexpr uint8_t kWritingMask = 2;
constexpr uint8_t kWritingControl = 3;
constexpr uint8_t kDone = 4;
}  // namespace node_mask

// Under kRouting, byte 2.
namespace routing {
constexpr uint8_t kFixedTarget = 1;
constexpr uint8_t kNormal = 2;
constexpr uint8_t kEnablesDone = 3;  // 3 to 6 follow at once
constexpr uint8_t kSecondHub = 6;
constexpr uint8_t kNodeTargets = 7;
constexpr uint8_t kDone = 8;
}  // namespace routing

// Under kHubFabric, byte 2: each row of a hub's sequence announces itself;
// 15 is never shown.
namespace hub_fabric {
constexpr uint8_t kAllocations = 1;
constexpr uint8_t kHubs = 2;
constexpr uint8_t kSocketNodes = 3;
constexpr uint8_t kControlBits6And7 = 4;
constexpr uint8_t kControlBits13And14 = 5;
constexpr uint8_t kControlBit9 = 6;
constexpr uint8_t kControlBit12 = 7;
constexpr uint8_t kControlBits10And11 = 8;
constexpr uint8_t kControlBit8 = 9;
constexpr uint8_t kControlBit4 = 10;
constexpr uint8_t kControlBit3 = 11;
constexpr uint8_t kControlBit2 = 12;
constexpr uint8_t kControlBit1 = 13;
constexpr uint8_t kControlBit25 = 14;
constexpr uint8_t kLinkOptions = 16;
constexpr uint8_t kLateConfig = 17;
constexpr uint8_t kLateSocketNodes = 18;
constexpr uint8_t kHub0Node = 19;
constexpr uint8_t kDone = 20;
}  // namespace hub_fabric

// Under kHubE0, byte 2, per hub.
namespace hub_e0 {
constexpr uint8_t kFirst = 1;  // 1 to 5 follow at once
constexpr uint8_t kReadWrite = 5;
constexpr uint8_t kDone = 6;
}  // namespace hub_e0

}  // namespace linkinit::status
