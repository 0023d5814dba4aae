/*
 * Puts the module's numeric codes into words: progress codes, status bytes, fatal codes and post
 * port bytes. It all rests on constant tables searched from the front. The names come from the
 * module's own lists, while kSteps, kept here, says what a status byte value means under a given
 * progress code. status_meaning() looks up one byte, and describe_progress_register() applies it
 * to the three status bytes of a register, with byte 2 as the context for the other two. Lookups
 * answer an unknown code with an empty string, and their callers test for that.
 */
#include "sim/names/describe.h"

#include <cstdio>

#include "core/codes.h"
#include "core/status.h"
#include "sim/base/hex.h"
#include "sim/names/regmap.h"

namespace sim {

using namespace linkinit;

namespace {

// The text must not be empty: the lookups return it as a string, and an empty string is how they
// say that a code is unknown.
struct Name {
  uint8_t code;
  const char* text;
};

// The words of each code, from the module's own lists of them.
#define NAME_ROW(name, value, words) {progress::name, words},
// The value argument stays unused here and in the other row macros. A row refers to the constant
// by name, so its number has one source, the module's header.
#define EXIT_ROW(name, value, words) {exit_code::name, words},
#define MAJOR_ROW(name, value, words) {fatal::name, words},
// A minor code is stored with its major, since it is looked up as a pair and says nothing on its
// own.
#define MINOR_ROW(major, name, value, words) {fatal::major, fatal::name, words},
// The exit codes share this table, so progress_name() has words for them too. A caller that wants
// progress codes alone must sort out kRateChange and kRunFlag1 itself, as
// describe_progress_register() and describe_port_byte() do.
constexpr Name kProgress[] = {LINKINIT_PROGRESS_CODES(NAME_ROW) LINKINIT_EXIT_CODES(EXIT_ROW)};

struct Fatal {
  uint8_t major, minor;
  const char* text;
};

constexpr Fatal kFatal[] = {LINKINIT_FATAL_MINORS(MINOR_ROW)};
// Kept apart from kFatal so that a known major with an unknown minor can still be named.
constexpr Name kFatalMajor[] = {LINKINIT_FATAL_MAJORS(MAJOR_ROW)};
#undef NAME_ROW
#undef EXIT_ROW
#undef MAJOR_ROW
#undef MINOR_ROW

// Status byte 2 values a step of bytes 1 and 0 belongs under: bit n for value n.
constexpr uint32_t beside(unsigned a) { return 1u << a; }
// beside() sets one bit and so cannot give 0, which leaves 0 free to mean that byte 2 does not
// matter. Several allowed values are or-ed together: beside(1) | beside(3) is 0xA.
constexpr uint32_t kAnyByte2 = 0;

// One status byte value, or a run of them, in the terms of the phase under a
// progress code. '#' in the text stands for the value in decimal.
struct Step {
  uint8_t progress;
  StatusByte which;
  // Both ends are included. A single value has lo equal to hi, and a run that stops short of the
  // next step is written with that step minus 1.
  uint8_t lo, hi;
  // The condition on status byte 2, as a mask from beside(). Rows for byte 2 itself carry
  // kAnyByte2, and rows for bytes 1 and 0 name the byte 2 values they belong under.
  uint32_t byte2;
  const char* text;
};

using SB = StatusByte;
namespace pc = progress;
namespace st = status;

// The rows are searched in order and the first that fits wins, so rows of one progress code and
// one byte must not overlap under the same byte 2 value. A value without a row is reported as one
// the phase does not write, so a new status value in the module needs a row here. A row that
// covers 0 gives a zero byte a meaning: under kStrapTopology a zero byte 2 reads as the strap
// check in progress, where it would otherwise read as not set.
constexpr Step kSteps[] = {
    // Agent probing. 5 is set after the strap's own progress code 0x03.
    {pc::kProbeAgents, SB::k2, st::probe::kHubsProbed, st::probe::kHubsProbed, kAnyByte2,
     "I/O hubs probed; probing the sockets"},
    {pc::kProbeAgents, SB::k2, st::probe::kOneSocket, st::probe::kOneSocket, kAnyByte2,
     "exactly one socket answered: single-socket mode"},
    {pc::kProbeAgents, SB::k2, st::probe::kSocketPair, st::probe::kSocketPair, kAnyByte2,
     "two sockets (or none) and no strap: socket-to-socket links expected"},
    {pc::kProbeAgents, SB::k2, st::probe::kDone, st::probe::kDone, kAnyByte2, "agent probing done"},
    {pc::kStrapTopology, SB::k2, 0, 0, kAnyByte2,
     "checking the strap's links against the sockets present (fatal e0 00 when one is missing)"},
    {pc::kStrapTopology, SB::k2, st::probe::kStrapped, st::probe::kStrapped, kAnyByte2,
     "the strap's links checked: single-socket mode"},
    {pc::kStrapTopology, SB::k2, st::probe::kDone, st::probe::kDone, kAnyByte2, "agent probing done (strapped)"},

    // Link discovery; bytes 1 and 0 follow one agent's links at a time.
    {pc::kDiscoverLinks, SB::k2, st::discovery::kSocketLinks, st::discovery::kSocketLinks, kAnyByte2,
     "discovering the socket links"},
    {pc::kDiscoverLinks, SB::k2, st::discovery::kSocketLinksDone, st::discovery::kSocketLinksDone, kAnyByte2,
     "socket links discovered"},
    {pc::kDiscoverLinks, SB::k2, st::discovery::kHubLinks, st::discovery::kHubLinks, kAnyByte2,
     "discovering the I/O hub links"},
    {pc::kDiscoverLinks, SB::k2, st::discovery::kHubLinksDone, st::discovery::kHubLinksDone, kAnyByte2,
     "I/O hub links discovered"},
    {pc::kDiscoverLinks, SB::k2, st::discovery::kNodeIds, st::discovery::kNodeIds, kAnyByte2,
     "reading node ids and pairing the link ends"},
    {pc::kDiscoverLinks, SB::k2, st::discovery::kPeersDone, st::discovery::kPeersDone, kAnyByte2,
     "discovery done; then the untrained-link check, the I/O hub link masks and the hub link setup"},
    {pc::kDiscoverLinks, SB::k1, st::discovery::kAgentStarted, st::discovery::kAgentStarted,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks), "an agent's links: starting"},
    {pc::kDiscoverLinks, SB::k1, st::discovery::kLinkStarted, st::discovery::kLinkStarted,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks), "a link: starting"},
    {pc::kDiscoverLinks, SB::k1, st::discovery::kProbingLink, st::discovery::kProbingLink,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks),
     "a link: checking that its block A answers"},
    {pc::kDiscoverLinks, SB::k1, st::discovery::kReadingCapability, st::discovery::kReadingCapability,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks), "a link: reading its capability code"},
    {pc::kDiscoverLinks, SB::k1, st::discovery::kReadingTrained, st::discovery::kReadingTrained,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks), "a link: reading its trained state"},
    {pc::kDiscoverLinks, SB::k1, st::discovery::kCapturingReport, st::discovery::kCapturingReport,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks),
     "a link: reading its peer report, rate codes and hub link status"},
    {pc::kDiscoverLinks, SB::k1, st::discovery::kLinkActive, st::discovery::kLinkActive,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks), "a link: found, now active"},
    {pc::kDiscoverLinks, SB::k1, st::discovery::kLinkDone, st::discovery::kLinkDone,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks), "a link: done"},
    {pc::kDiscoverLinks, SB::k1, st::discovery::kAgentLinksDone, st::discovery::kAgentLinksDone,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks),
     "an agent's links all tried; stays here when one did not answer"},
    {pc::kDiscoverLinks, SB::k1, st::discovery::kAgentOk, st::discovery::kAgentOk,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks), "an agent's links all answered"},
    {pc::kDiscoverLinks, SB::k0, st::discovery::kLinkDead, st::discovery::kLinkDead,
     beside(st::discovery::kSocketLinks) | beside(st::discovery::kHubLinks),
     "a link's block A did not answer: it stays inactive (fatal unless in single-socket mode)"},

    // Rate decision, and the exits after the pre-reset phase.
    {pc::kPreResetRate, SB::k2, 0, 0, kAnyByte2,
     "no rate decision marked: link_tuning_mode 0, all links already up, or requested rate 6"},
    {pc::kPreResetRate, SB::k2, st::rate::kStart, st::rate::kStart, kAnyByte2,
     "rate decision: socket limit and I/O hubs' rate read"},
    {pc::kPreResetRate, SB::k2, st::rate::kHubsDisagree, st::rate::kHubsDisagree, kAnyByte2,
     "the I/O hubs' rates disagree: rate change requested"},
    {pc::kPreResetRate, SB::k2, st::rate::kHubsAgree, st::rate::kHubsAgree, kAnyByte2, "the I/O hubs agree"},
    {pc::kPreResetRate, SB::k2, st::rate::kNoSocketLimit, st::rate::kNoSocketLimit, kAnyByte2,
     "no active socket link limits the rate"},
    {pc::kPreResetRate, SB::k2, st::rate::kAcceptHubRate, st::rate::kAcceptHubRate, kAnyByte2,
     "the I/O hubs' rate accepted"},
    {pc::kPreResetRate, SB::k2, st::rate::kRequestNotHubRate, st::rate::kRequestNotHubRate, kAnyByte2,
     "the request differs from the I/O hubs' rate: rate change requested"},
    {pc::kPreResetRate, SB::k2, st::rate::kSocketLimit, st::rate::kSocketLimit, kAnyByte2,
     "the socket links limit the rate"},
    {pc::kPreResetRate, SB::k2, st::rate::kAccept, st::rate::kAccept, kAnyByte2,
     "accepted: the wanted rate is the I/O hubs' rate"},
    {pc::kPreResetRate, SB::k2, st::rate::kChange, st::rate::kChange, kAnyByte2,
     "the wanted rate differs from the I/O hubs' rate: rate change requested"},
    {pc::kPreResetRate, SB::k2, exit_code::kRateChange, exit_code::kRateChange, kAnyByte2,
     "exit after the pre-reset phase: a rate-change reset is pending (rate_result holds the wanted rate index)"},
    {pc::kPreResetRate, SB::k2, exit_code::kRunFlag1, exit_code::kRunFlag1, kAnyByte2,
     "exit after the pre-reset phase: run flag bit 1 is set"},
    {pc::kPreResetRate, SB::k0, st::rate::kWritingTargets, st::rate::kWritingTargets,
     beside(st::rate::kAcceptHubRate) | beside(st::rate::kAccept),
     "writing the target rate code into the active socket links"},

    // Link parameter programming: byte 1 is the link index, byte 0 the step.
    {pc::kLinkParameters, SB::k2, st::link_params::kSocketLinks, st::link_params::kSocketLinks, kAnyByte2,
     "programming the socket links"},
    {pc::kLinkParameters, SB::k2, st::link_params::kHubLinks, st::link_params::kHubLinks, kAnyByte2,
     "programming the I/O hub links, then the link option bit"},
    {pc::kLinkParameters, SB::k1, 0, 1, beside(st::link_params::kSocketLinks) | beside(st::link_params::kHubLinks),
     "link # (or no link reached yet)"},
    {pc::kLinkParameters, SB::k0, st::link_params::kLookingUpOptions, st::link_params::kLookingUpOptions,
     beside(st::link_params::kSocketLinks) | beside(st::link_params::kHubLinks), "a link: looking up its rate options"},
    {pc::kLinkParameters, SB::k0, st::link_params::kWindowSteps, st::link_params::kWindowSteps,
     beside(st::link_params::kSocketLinks) | beside(st::link_params::kHubLinks), "a link: parameter window steps"},
    {pc::kLinkParameters, SB::k0, st::link_params::kParamRegisters, st::link_params::kParamRegisters,
     beside(st::link_params::kSocketLinks) | beside(st::link_params::kHubLinks),
     "a link: parameter registers X, Y and Z"},
    {pc::kLinkParameters, SB::k0, st::link_params::kLinkSetup, st::link_params::kLinkSetup,
     beside(st::link_params::kSocketLinks) | beside(st::link_params::kHubLinks), "a link: link setup register"},

    // Socket ports: byte 1 is the socket, byte 0 the port selection step.
    {pc::kSocketPorts, SB::k2, st::ports::kStart, st::ports::kStart, kAnyByte2, "programming the socket ports"},
    {pc::kSocketPorts, SB::k2, st::ports::kDone, st::ports::kDone, kAnyByte2,
     "socket ports done: the pre-reset phase is over"},
    {pc::kSocketPorts, SB::k2, exit_code::kRateChange, exit_code::kRateChange, kAnyByte2,
     "exit after the pre-reset phase: result_flags bit 8 with a reset_kind, a rate-change request "
     "left from an earlier call (the output area was not cleared)"},
    {pc::kSocketPorts, SB::k1, 0, 1, beside(st::ports::kStart), "socket # (or no socket reached yet)"},
    {pc::kSocketPorts, SB::k0, st::ports::kPortAInUse, st::ports::kPortAInUse, beside(st::ports::kStart),
     "port A in use: selecting the link it follows"},
    {pc::kSocketPorts, SB::k0, st::ports::kPortAUnused, st::ports::kPortAUnused, beside(st::ports::kStart),
     "port A not in use"},
    {pc::kSocketPorts, SB::k0, st::ports::kPortBInUse, st::ports::kPortBInUse, beside(st::ports::kStart),
     "port B in use: selecting the link it follows"},
    {pc::kSocketPorts, SB::k0, st::ports::kPortBUnused, st::ports::kPortBUnused, beside(st::ports::kStart),
     "port B not in use"},

    // Post-reset phase, then topology tuning under byte 2 = 3.
    {pc::kAfterReset, SB::k2, st::after_reset::kHubLinkSettings, st::after_reset::kHubLinkSettings, kAnyByte2,
     "I/O hub link parameter registers, register 0xFE4, I/O hub 1's link to I/O hub 0"},
    {pc::kAfterReset, SB::k2, st::after_reset::kNegotiation, st::after_reset::kNegotiation, kAnyByte2,
     "link feature negotiation, then the I/O hub link constants"},
    {pc::kAfterReset, SB::k2, st::after_reset::kTopologyTuning, st::after_reset::kTopologyTuning, kAnyByte2,
     "post-reset phase done; topology tuning"},
    {pc::kAfterReset, SB::k1, st::after_reset::kSingleHubParamsWritten, st::after_reset::kSingleHubParamsWritten,
     beside(st::after_reset::kHubLinkSettings), "single-hub link parameters written to a link of I/O hub 0"},
    {pc::kAfterReset, SB::k1, st::after_reset::kDefaultParamsWritten, st::after_reset::kDefaultParamsWritten,
     beside(st::after_reset::kHubLinkSettings), "default link parameters written to every active I/O hub link"},
    {pc::kAfterReset, SB::k0, st::after_reset::kWritingDefaultParams, st::after_reset::kWritingDefaultParams,
     beside(st::after_reset::kHubLinkSettings), "writing the default link parameters"},
    {pc::kAfterReset, SB::k0, st::after_reset::kWritingLinkParams, st::after_reset::kWritingLinkParams,
     beside(st::after_reset::kHubLinkSettings),
     "writing a link's single-hub parameters, or the default ones all written"},
    {pc::kAfterReset, SB::k1, st::after_reset::kPrepAndSocketFeature2, st::after_reset::kPrepAndSocketFeature2,
     beside(st::after_reset::kNegotiation), "preparation (register 0xF8C), then link feature 2 on socket links"},
    {pc::kAfterReset, SB::k1, st::after_reset::kSocketFeature1, st::after_reset::kSocketFeature1,
     beside(st::after_reset::kNegotiation), "link feature 1 on socket links"},
    {pc::kAfterReset, SB::k1, st::after_reset::kHubFeature2, st::after_reset::kHubFeature2,
     beside(st::after_reset::kNegotiation), "link feature 2 on links between I/O hubs"},
    {pc::kAfterReset, SB::k1, st::after_reset::kHubFeature1, st::after_reset::kHubFeature1,
     beside(st::after_reset::kNegotiation), "link feature 1 on links between I/O hubs"},
    {pc::kAfterReset, SB::k1, st::after_reset::kLinkGroups, st::after_reset::kLinkGroups,
     beside(st::after_reset::kNegotiation),
     "register 0xD54 and the link group registers of I/O hub links, then the constants"},
    {pc::kAfterReset, SB::k1, st::after_reset::kSingleHubTuned, st::after_reset::kSingleHubTuned,
     beside(st::after_reset::kTopologyTuning), "single-hub tuning of I/O hub 0 done"},
    {pc::kAfterReset, SB::k1, st::after_reset::kHubTuned, st::after_reset::kHubTuned,
     beside(st::after_reset::kTopologyTuning), "topology tuning for an I/O hub done"},
    {pc::kAfterReset, SB::k0, st::after_reset::kSingleHubFieldsWritten, st::after_reset::kSingleHubFieldsWritten,
     beside(st::after_reset::kTopologyTuning), "single-hub tuning: I/O hub 0 register 0xB8 fields written"},

    // Per-hub node mask.
    {pc::kPerHubSteps, SB::k2, st::node_mask::kFollowingLink1, st::node_mask::kFollowingLink1, kAnyByte2,
     "an I/O hub's node mask: following its link 1"},
    {pc::kPerHubSteps, SB::k2, st::node_mask::kWritingMask, st::node_mask::kWritingMask, kAnyByte2,
     "writing the node mask register 0x44"},
    {pc::kPerHubSteps, SB::k2, st::node_mask::kWritingControl, st::node_mask::kWritingControl, kAnyByte2,
     "writing register 0x40"},
    {pc::kPerHubSteps, SB::k2, st::node_mask::kDone, st::node_mask::kDone, kAnyByte2, "an I/O hub's node mask done"},

    // Routing.
    {pc::kRouting, SB::k2, st::routing::kFixedTarget, st::routing::kFixedTarget, kAnyByte2,
     "fixed-target path (single-socket mode, not both hubs)"},
    {pc::kRouting, SB::k2, st::routing::kNormal, st::routing::kNormal, kAnyByte2,
     "normal path: target enable set on every present hub"},
    {pc::kRouting, SB::k2, st::routing::kEnablesDone, st::routing::kSecondHub - 1, kAnyByte2,
     "target enable done (3 to 6 follow at once)"},
    {pc::kRouting, SB::k2, st::routing::kSecondHub, st::routing::kSecondHub, kAnyByte2,
     "I/O hub 1 register 0xAC (when both hubs are present)"},
    {pc::kRouting, SB::k2, st::routing::kNodeTargets, st::routing::kNodeTargets, kAnyByte2,
     "writing the node target registers"},
    {pc::kRouting, SB::k2, st::routing::kDone, st::routing::kDone, kAnyByte2,
     "node target registers written; register 0x8C on request"},

    // Hub fabric: byte 2 announces each row of a hub's sequence; 15 is skipped.
    {pc::kHubFabric, SB::k2, st::hub_fabric::kAllocations, st::hub_fabric::kAllocations, kAnyByte2,
     "allocation values"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kHubs, st::hub_fabric::kHubs, kAnyByte2,
     "allocations done; a hub's register 0x454"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kSocketNodes, st::hub_fabric::kSocketNodes, kAnyByte2,
     "socket nodes in node mask registers 0x58 and 0xC4"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBits6And7, st::hub_fabric::kControlBits6And7, kAnyByte2,
     "fabric control register 0x4C bits 6 and 7"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBits13And14, st::hub_fabric::kControlBits13And14, kAnyByte2,
     "register 0x4C bits 13..14"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBit9, st::hub_fabric::kControlBit9, kAnyByte2,
     "register 0x4C bit 9"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBit12, st::hub_fabric::kControlBit12, kAnyByte2,
     "register 0x4C bit 12 (not in single-socket mode)"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBits10And11, st::hub_fabric::kControlBits10And11, kAnyByte2,
     "register 0x4C bits 10..11"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBit8, st::hub_fabric::kControlBit8, kAnyByte2,
     "register 0x4C bit 8"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBit4, st::hub_fabric::kControlBit4, kAnyByte2,
     "register 0x4C bit 4"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBit3, st::hub_fabric::kControlBit3, kAnyByte2,
     "register 0x4C bit 3 (both hubs present)"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBit2, st::hub_fabric::kControlBit2, kAnyByte2,
     "register 0x4C bit 2"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBit1, st::hub_fabric::kControlBit1, kAnyByte2,
     "register 0x4C bit 1"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kControlBit25, st::hub_fabric::kControlBit25, kAnyByte2,
     "register 0x4C bit 25 (both hubs), register 0x50 bits 16..19"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kLinkOptions, st::hub_fabric::kLinkOptions, kAnyByte2,
     "link options into block B register 0x5C"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kLateConfig, st::hub_fabric::kLateConfig, kAnyByte2,
     "register 0xC0 bits 0..3"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kLateSocketNodes, st::hub_fabric::kLateSocketNodes, kAnyByte2,
     "socket nodes in node mask register 0xD0"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kHub0Node, st::hub_fabric::kHub0Node, kAnyByte2,
     "register 0xD8, registers 0x50 and 0x64, the links' register 0xFF4, then the two-hub settings"},
    {pc::kHubFabric, SB::k2, st::hub_fabric::kDone, st::hub_fabric::kDone, kAnyByte2, "hub fabric done"},

    // Register 0xE0, per hub.
    {pc::kHubE0, SB::k2, st::hub_e0::kFirst, st::hub_e0::kReadWrite - 1, kAnyByte2,
     "a hub's register 0xE0 (1 to 5 follow at once)"},
    {pc::kHubE0, SB::k2, st::hub_e0::kReadWrite, st::hub_e0::kReadWrite, kAnyByte2,
     "reading and writing a hub's register 0xE0"},
    {pc::kHubE0, SB::k2, st::hub_e0::kDone, st::hub_e0::kDone, kAnyByte2, "a hub's register 0xE0 written"},
};

// The scratch registers of I/O hub 0's device 20, function 1, by the register map's names.
const char* scratch_register_name(unsigned off) { return regmap::register_at(20, 1, off)->name; }

// Replaces each '#', so a step's text cannot contain a literal one. With value 1, "link # (or no
// link reached yet)" becomes "link 1 (or no link reached yet)"; a text without the sign comes back
// as it is.
std::string with_value(const char* text, uint8_t value) {
  std::string s;
  for (const char* p = text; *p; ++p) {
    if (*p == '#')
      s += std::to_string(value);
    else
      s += *p;
  }
  return s;
}

// Ignores the value and the byte 2 condition: one row for this byte under this progress code is
// enough. That tells a byte the phase uses but has not set from one it does not use.
// kStrapTopology, for instance, has rows for byte 2 alone, so this is false for its bytes 1 and 0.
bool writes_byte(uint8_t progress, StatusByte which) {
  for (const Step& st : kSteps)
    if (st.progress == progress && st.which == which) return true;
  return false;
}

// "1 or 3", "1, 2 or 5"
std::string list_of(uint32_t mask) {
  std::string s;
  // The bits are counted first, because the separator after a number depends on how many numbers
  // are still to come.
  unsigned left = 0;
  for (unsigned n = 0; n < 32; ++n) left += (mask >> n) & 1;
  for (unsigned n = 0; n < 32; ++n) {
    if (!((mask >> n) & 1)) continue;
    // Taken down before the separator is chosen, so `left` excludes the number being written. For
    // mask 0x26 (bits 1, 2 and 5) it is 2 after "1", which adds a comma, 1 after "2", which adds
    // "or", and 0 after "5", which adds nothing. An empty mask gives an empty string.
    --left;
    s += std::to_string(n);
    if (left > 1) s += ", ";
    if (left == 1) s += " or ";
  }
  return s;
}

// Nothing pads the label. The columns line up because "progress code" and the "status byte" labels
// are all 13 characters long, so a label of another length would shift its line.
std::string byte_line(const char* label, uint8_t value, const std::string& text) {
  return std::string("  ") + label + "  " + hex(value, 2) + "  " + text + "\n";
}

}  // namespace

// Progress codes stand before exit codes in the table, so a number found in both lists would get
// its progress name.
std::string progress_name(uint8_t code) {
  for (const Name& n : kProgress)
    if (n.code == code) return n.text;
  return {};
}

// Both codes have to match. A known major with a minor that is not listed under it gives an empty
// string, and the caller can then fall back on fatal_major_name().
std::string fatal_condition(uint8_t major, uint8_t minor) {
  for (const Fatal& f : kFatal)
    if (f.major == major && f.minor == minor) return f.text;
  return {};
}

// Rests on each major having words in the module's list; one with an empty text would be taken for
// unknown.
bool is_fatal_major(uint8_t code) { return !fatal_major_name(code).empty(); }

std::string fatal_major_name(uint8_t major) {
  for (const Name& n : kFatalMajor)
    if (n.code == major) return n.text;
  return {};
}

// There are three outcomes. A row that fits the value and byte 2 gives its plain text. A nonzero
// value that is known for this byte, but under another byte 2, gives that text with a remark on
// the mismatch. Anything else gives an empty string, which the caller has to explain.
std::string status_meaning(uint8_t progress, StatusByte which, uint8_t value, uint8_t byte2) {
  // The first row that matches in all but byte 2. The search goes on after it is found, because a
  // later row may fit in full: under kAfterReset the byte 1 rows are spread over three byte 2
  // values, so one number can have a different meaning under each.
  const Step* elsewhere = nullptr;
  for (const Step& st : kSteps) {
    if (st.progress != progress || st.which != which || value < st.lo || value > st.hi) continue;
    // byte2 comes straight from a register and can be as high as 0xFF, while shifting a 32-bit
    // mask by 32 or more is undefined, hence the bound. With a mask of 6, a byte 2 of 2 fits, as
    // (6 >> 2) & 1 is 1, and a byte 2 of 3 does not.
    const bool fits = st.byte2 == kAnyByte2 || (byte2 < 32 && ((st.byte2 >> byte2) & 1));
    if (fits) return with_value(st.text, value);
    if (!elsewhere) elsewhere = &st;
  }
  // A zero beside the wrong byte 2 is simply a byte not set yet.
  if (!elsewhere || value == 0) return {};
  // The mask listed here has at least one bit set: a row with kAnyByte2 fits whatever byte 2 is,
  // so it cannot end up in `elsewhere`.
  return with_value(elsewhere->text, value) +
         " (but the module writes this only beside status byte 2 = " + list_of(elsewhere->byte2) + ", and here it is " +
         std::to_string(byte2) + ")";
}

// The code sits in bits 24..31 and status bytes 2, 1 and 0 follow downwards. They are stored by
// their own number, so 0x12030401 splits into code 0x12, bytes[2] = 0x03, bytes[1] = 0x04 and
// bytes[0] = 0x01.
std::string describe_progress_register(uint32_t value) {
  const uint8_t code = uint8_t(value >> 24);
  const uint8_t bytes[3] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)};
  std::string out = std::string(scratch_register_name(0x9C)) + " " + hex(value, 8) + "\n";

  const std::string name = progress_name(code);
  // Having a name is not enough, because the two exit codes have one as well and do not belong in
  // the top byte.
  const bool is_progress = !name.empty() && code != exit_code::kRateChange && code != exit_code::kRunFlag1;
  if (!is_progress) {
    // The order matters. Zero is the cleared register and comes first; a code that still has a
    // name at this point can only be one of the two exit codes; the rest are numbers found in
    // neither list.
    std::string why = code == 0       ? "no progress code: the module has not reported since the register was cleared"
                      : !name.empty() ? "not a progress code: " + hex(code, 2) + " is shown in status byte 2 only"
                                      : "not a progress code the module sends";
    out += byte_line("progress code", code, why);
    // The steps are keyed by progress code, so without one the status bytes cannot be put into
    // words. The line is left out when they are all zero.
    if (value & 0xFFFFFF) out += "  status bytes  not read without a progress code\n";
    return out;
  }
  out += byte_line("progress code", code, name);

  static constexpr const char* kLabel[3] = {"status byte 0", "status byte 1", "status byte 2"};
  // Byte 2 is printed first because bytes 1 and 0 are read in its light. The counter is signed so
  // that the loop can end below 0.
  for (int b = 2; b >= 0; --b) {
    // The cast needs StatusByte's k0, k1 and k2 to be numbered 0, 1 and 2, in step with bytes[]
    // and kLabel[].
    const StatusByte which = StatusByte(b);
    const uint8_t v = bytes[b];
    // Byte 2 is passed along even when it is the byte being explained, which changes nothing,
    // since its own rows set no condition on it.
    std::string text = status_meaning(code, which, v, bytes[2]);
    if (text.empty()) {
      // Zero without a meaning is ordinary: "not set" when the phase uses this byte and "-" when
      // it does not. A nonzero value without a meaning is unexpected, so the text says whether the
      // value alone is unknown or the phase has no use for the byte at all.
      if (v == 0)
        text = writes_byte(code, which) ? "not set" : "-";
      else
        text = writes_byte(code, which)
                   ? "not a value this phase writes"
                   : "not a value the module writes: this phase sets no status byte " + std::to_string(b);
    }
    out += byte_line(kLabel[b], v, text);
  }
  return out;
}

// The register holds two records of a major and a minor byte, the latest in the upper half and the
// one before it in the lower half. 0xE0000000 splits into e0 00 as the latest and 00 00 before it,
// and the second of these reads as none recorded.
std::string describe_fatal_history(uint32_t value) {
  std::string out = std::string(scratch_register_name(0xA0)) + " " + hex(value, 8) + "\n";
  const struct {
    const char* label;
    uint8_t major, minor;
  } pairs[2] = {{"latest", uint8_t(value >> 24), uint8_t(value >> 16)},
                {"before", uint8_t(value >> 8), uint8_t(value)}};
  for (const auto& p : pairs) {
    std::string text;
    // Both bytes have to be zero for an empty record, because a minor code of 0 is valid beside a
    // real major, as in e0 00.
    if (p.major == 0 && p.minor == 0) {
      text = "none recorded";
    } else if (std::string c = fatal_condition(p.major, p.minor); !c.empty()) {
      text = c;
    } else if (is_fatal_major(p.major)) {
      // Reached when the pair is not in kFatal, so the major is known and the minor is the odd
      // part. Testing the major before the full pair would hide the exact condition.
      text = fatal_major_name(p.major) + ", but minor " + hex(p.minor, 2) + " is not one the module records";
    } else {
      text = "not a fatal code the module records";
    }
    out += std::string("  ") + p.label + "  " + hex(p.major, 2) + " " + hex(p.minor, 2) + "  " + text + "\n";
  }
  return out;
}

std::string describe_port_byte(uint8_t value) {
  std::string text;
  // The exit codes are tested first, since progress_name() knows them too and the next branch
  // would call them progress codes.
  if (value == exit_code::kRateChange || value == exit_code::kRunFlag1) {
    text = "not sent to the post port: an exit code shown in status byte 2 only (" + progress_name(value) + ")";
  } else if (std::string name = progress_name(value); !name.empty()) {
    text = "progress code: " + name;
  } else if (is_fatal_major(value)) {
    // The port shows the major code alone, so the minors it could stand for are collected from
    // kFatal in table order. The separator goes in front of each one but the first, which leaves
    // no comma at the end.
    std::string minors;
    for (const Fatal& f : kFatal)
      if (f.major == value) minors += (minors.empty() ? "" : ", ") + hex(f.minor, 2);
    text =
        "fatal halt: " + fatal_major_name(value) + "; the minor code (" + minors + ") is in the fatal history register";
  } else {
    // A value in none of the tables, zero included unless a list defines it.
    text = "not a byte the module sends";
  }
  return "post port byte " + hex(value, 2) + ": " + text + "\n";
}

}  // namespace sim
