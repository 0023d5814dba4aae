/*
 * Turns a configuration access (bus, device, function, offset) into words for traces and messages.
 * Constant tables tie each device and function pair to its registers, and registers to their bit
 * fields. locate does the lookup: device and function select the table, the offset selects the
 * register, and only then does the bus say which socket or hub it is. annotate and culprit build
 * their text on the Place it returns, through owner_name, register_name and, for annotate,
 * field_values. The tables are compile-time constants with static storage, so the pointers and
 * spans handed out stay valid for the whole run.
 */
#include "sim/names/regmap.h"

#include <cstdio>
#include <vector>

#include "regs/config_header.h"
#include "regs/hub_control.h"
#include "regs/hub_fabric.h"
#include "regs/hub_identity.h"
#include "regs/hub_misc.h"
#include "regs/hub_scratch.h"
#include "regs/link_a.h"
#include "regs/link_b.h"
#include "regs/link_e.h"
#include "regs/socket.h"
#include "sim/base/hex.h"
#include "sim/engine/trace.h"

namespace sim::regmap {

namespace {

// Offsets are the module's own, named once in module/regs/ by the part
// that owns them; this map adds the words a trace and a message show.
using namespace linkinit;

using S = Shown;

// The bits of a field the module names: a Field or a mask of one run of bits.
constexpr uint32_t mask_of(linkinit::Field f) { return f.mask; }
// Second overload for plain masks, so F accepts either form. The other one spells out
// linkinit::Field because a bare Field here means this map's own type, which holds a bit range
// rather than a mask.
constexpr uint32_t mask_of(uint32_t mask) { return mask; }
// Counts the clear bits below the lowest set one: 0x00FF0000 gives 16. A zero mask runs the loop
// to its end and gives 32, which is no bit number; high_bit rejects that case.
constexpr uint8_t low_bit(uint32_t mask) {
  uint8_t n = 0;
  while (n < 32 && !((mask >> n) & 1)) ++n;
  return n;
}
// Climbs from the lowest set bit while the next bit is also set: 0x00FF0000 starts at 16 and stops
// at 23. Anything still set above that point means a second run, so 0x5 stops at bit 0 and fails
// because bit 2 is left over. The check shifts by n and then by 1, since n can be 31 and a single
// shift by 32 would be undefined. Zero is tested first, which keeps the 32 from low_bit out of the
// shift.
constexpr uint8_t high_bit(uint32_t mask) {
  uint8_t n = low_bit(mask);
  while (n < 31 && ((mask >> (n + 1)) & 1)) ++n;
  // A mask of bits apart is no field: compiling the table then fails.
  if (mask == 0 || (mask >> n >> 1) != 0) throw "a field is one run of bits";
  return n;
}
// Expands to two initializers, the first and last bit of the field, so it fits only at the start
// of a Field's braces. As high_bit runs while the constexpr table is built, a mask that is not one
// run stops the build instead of giving a wrong name at run time.
#define F(f) low_bit(mask_of(f)), high_bit(mask_of(f))

// Fields, named as the hardware manual of each part names them.
constexpr Field kVendorId[] = {{0, 15, "vendor"}};
constexpr Field kDeviceId[] = {{0, 15, "device"}};
constexpr Field kRevision[] = {{0, 7, "revision"}};

// Socket, device 0 function 0.
constexpr Field kAllocLow[] = {{F(socket_fn::kAllocValue), "allocation"}};
// field_values prints fields in table order and does not sort them by bit, so the order written
// here is the order a reader sees.
constexpr Field kAllocAll[] = {{F(socket_fn::kAllocAllC), "alloc_c"},
                               {F(socket_fn::kAllocAllB), "alloc_b"},
                               {F(socket_fn::kAllocAllA), "alloc_a"}};
constexpr Field kLinkField[] = {{F(socket_fn::kLinkFieldSource), "source"},
                                {F(socket_fn::kLinkField), "field"},
                                {F(socket_fn::kLinkFieldSet), "valid"}};
constexpr Field kPortSelect[] = {{F(socket_fn::kPortBInUse), "port_b_on"},
                                 {F(socket_fn::kPortAInUse), "port_a_on"},
                                 {F(socket_fn::kPortBLink1), "port_b_link1"},
                                 {F(socket_fn::kPortALink1), "port_a_link1"}};
constexpr Field kPortControl[] = {{F(socket_fn::kPortOn), "bit7"}, {F(socket_fn::kPortLinkOption), "link_option"}};
constexpr Field kPortParams[] = {
    {0, 7, "low"}, {F(socket_fn::kPortParamLow), "from_link_10_13"}, {F(socket_fn::kPortParamHigh), "from_link_16_21"}};
// kDecimal fields print as plain numbers. Without it a field wider than one bit prints in
// hexadecimal, and a one-bit field prints as 0 or 1.
constexpr Field kTune70[] = {{F(socket_fn::kTune70Low), "f0", S::kDecimal},
                             {F(socket_fn::kTune70Mid), "f8", S::kDecimal},
                             {F(socket_fn::kTune70High), "f16", S::kDecimal}};
constexpr Field kTune74[] = {{F(socket_fn::kTune74Low), "f0", S::kDecimal},
                             {F(socket_fn::kTune74Mid), "f8", S::kDecimal}};

// Link block A, the physical layer (hub offsets 0x7C0 above the socket's).
constexpr Field kRateCodes[] = {{F(phy::kCurRateCode), "current", S::kDecimal},
                                {F(phy::kAuxRateCode), "aux", S::kDecimal},
                                {F(phy::kMinRateCode), "lowest", S::kDecimal},
                                {F(phy::kMaxRateCode), "highest", S::kDecimal}};
constexpr Field kRateTarget[] = {{0, 6, "target", S::kDecimal}};
// Shared by the socket and hub tables for block A: the register sits at another offset in the hub,
// but the bits are described once. A change here alters the text for both.
constexpr Field kCapability[] = {{F(phy::kCapCode), "cap_code"}, {12, 12, "feature1"}, {14, 14, "feature2"}};
constexpr Field kLinkSetup[] = {{F(phy::kSetupRetrain), "trigger"},        {F(phy::kSetupSweep), "sweep"},
                                {F(phy::kSetupCommitSecond), "bit7"},      {F(phy::kSetupCommitFirst), "bit13"},
                                {F(phy::kSetupLinkOption), "link_option"}, {F(phy::kSetupFastRate), "fast_rate"}};
constexpr Field kLinkStatus[] = {{F(phy::kLinkAlive), "alive"}, {F(phy::kLinkTrained), "trained"}};
// The hub's view of the link status register has one more named bit than the socket's, so the two
// block A tables use different field lists for the same register name.
constexpr Field kHubLinkStatus[] = {
    {F(phy::kLinkAlive), "alive"}, {F(phy::kHubLaneBit1), "lane_bit1"}, {F(phy::kLinkTrained), "trained"}};
constexpr Field kParamX[] = {{F(phy::kParamXPair1), "pair1"}, {F(phy::kParamXPair0), "pair0"}};
constexpr Field kParamZ[] = {{F(phy::kParamZPair0), "swept"}};
constexpr Field kFeature1Param[] = {{F(phy::kFeature1Lo), "lo"}, {F(phy::kFeature1Hi), "hi"}};
constexpr Field kWindowSelect[] = {{F(phy::kWindowSub), "select"}};
constexpr Field kPhyStatus[] = {{0, 15, "status"}};
constexpr Field kSweepStatus[] = {{F(phy::kSweepStatusByte), "status"}};
constexpr Field kCount[] = {{0, 31, "count", S::kDecimal}};
// Only the bits listed are ever printed. A set bit with no field leaves no mark in the field text,
// so the raw value still matters when reading a trace.
constexpr Field kF8C[] = {{F(phy::kNegotiationDone), "bit14"}, {19, 19, "bit19"}, {21, 21, "bit21"}};
constexpr Field kF9C[] = {{F(phy::kCompanionBit18), "bit18"}};
constexpr Field kFE4[] = {{F(phy::kEarlyOption), "bit22"}, {F(phy::kSelectedOption), "bit23"}};
constexpr Field kFF4[] = {{F(phy::kNodeSettingsLive), "bit3"}};
constexpr Field kPairMarks[] = {{F(phy::kMarkHub1ToHub0), "hub1_to_hub0"}, {F(phy::kMarkSweptPair), "swept_pair"}};
// Used twice: by register 0xD54 in the hub's block A and by the one of the same name in its block
// B.
constexpr Field kD54[] = {{F(phy::kGroupBit1), "bit1"}, {F(phy::kGroupLower), "lower"}, {F(phy::kGroupUpper), "upper"}};

// Link block B, the link layer.
constexpr Field kFeatureControl[] = {{F(link_layer::kFeature1On), "feature1_on"},
                                     {F(link_layer::kFeature2On), "feature2_on"},
                                     {F(link_layer::kFeature2Lead), "feature2_one_end"}};
constexpr Field kSocketLinkControl[] = {
    {19, 19, "bit19"}, {20, 20, "bit20"}, {F(link_layer::kRemoteIsHub), "remote_is_hub"}};
constexpr Field kContextAddress[] = {{0, 31, "address"}};
constexpr Field kLink5C[] = {{0, 0, "bit0"}, {1, 1, "bit1"}};
constexpr Field kPeerWord0[] = {{F(link_layer::kPeerNodeHigh), "node_high"}};
constexpr Field kPeerWord1[] = {{0, 7, "far_link"}};
constexpr Field kLinkParams[] = {{0, 6, "f0", S::kDecimal},    {8, 10, "f8", S::kDecimal},
                                 {12, 14, "f12", S::kDecimal}, {16, 18, "f16", S::kDecimal},
                                 {20, 22, "f20", S::kDecimal}, {24, 26, "f24", S::kDecimal},
                                 {28, 30, "f28", S::kDecimal}};

// I/O hub, device 20.
constexpr Field kHubStatus[] = {{F(hub_id::kSecondHub), "second_hub"}, {F(hub_id::kLinkToOtherHub), "hub_link"}};
// Both second-hub bus registers use this list, which is why the field is called "bus" although the
// array is named for its size.
constexpr Field kByte[] = {{0, 7, "bus"}};
constexpr Field kProgress[] = {{F(hub_scratch::kStatusByte0), "status0"},
                               {F(hub_scratch::kStatusByte1), "status1"},
                               {F(hub_scratch::kStatusByte2), "status2"},
                               {F(hub_scratch::kProgressCode), "progress"}};
// The upper half holds the latest pair and the lower half the one before. The value 0x04030201
// reads as minor 3 and major 4 now, with minor 1 and major 2 before them.
constexpr Field kFatalHistory[] = {
    {0, 7, "before_minor"}, {8, 15, "before_major"}, {16, 23, "minor"}, {24, 31, "major"}};
constexpr Field kHubCtl80[] = {{8, 8, "bit8"}, {9, 9, "bit9"}};
constexpr Field kResetControl[] = {{F(hub_ctl::kPlatformReset), "platform_reset"}};
constexpr Field kHubRate[] = {{F(hub_ctl::kRateField), "rate_field"}};
constexpr Field kStrap[] = {{F(hub_ctl::kLinkToSocket1), "link1_socket1"},
                            {F(hub_ctl::kLinkToSocket0), "link0_socket0"},
                            {F(hub_ctl::kStrapped), "strapped"},
                            {F(hub_ctl::kKeepLateBits), "bit31"}};
constexpr Field kBits01[] = {{0, 0, "bit0"}, {1, 1, "bit1"}};
constexpr Field kHubLinkControl[] = {
    {F(hub_ctl::kLinkEnable), "enable"}, {F(hub_ctl::kStatusB4), "status_b4"}, {F(hub_ctl::kStatusB5), "status_b5"}};
constexpr Field kLinkMaskA[] = {{F(hub_ctl::kMaskASweep), "bit5"}};

// The hub's fabric function, blocks C and D of its links.
constexpr Field kNodeMask[] = {{0, 63, "nodes", S::kNodes}};
constexpr Field kNodeMaskCtl[] = {{F(hub_fabric::kNodeMaskEnable), "bit0"}};
constexpr Field kFabricControl[] = {
    {F(hub_fabric::kTargetEnable), "enable"},      {1, 1, "bit1"},    {2, 2, "bit2"},
    {F(hub_fabric::kSecondHubShares), "two_hubs"}, {6, 7, "bits6_7"}, {F(hub_fabric::kNodeId), "node_id"},
    {F(hub_fabric::kFixedTarget), "fixed_target"}, {25, 25, "bit25"}};
constexpr Field kFabric50[] = {{F(hub_fabric::kSingleHubConfig), "f8"},
                               {F(hub_fabric::kSecondHubJoins), "bit14"},
                               {F(hub_fabric::kConfigMode), "f16"}};
// Eight six-bit targets fill the register from bit 16 up: target i starts at bit 16 + 6 * i, so
// target7 ends at bit 63. target2 (bits 28 to 33) straddles the two 32-bit halves. A 4-byte access
// to the lower half therefore shows just its low four bits, and one to the upper half just its top
// two.
constexpr Field kNodeTarget[] = {{F(hub_fabric::kNodeTargetEnable), "enable"},
                                 {2, 2, "remote"},
                                 {4, 6, "select"},
                                 {16, 21, "target0"},
                                 {22, 27, "target1"},
                                 {28, 33, "target2"},
                                 {34, 39, "target3"},
                                 {40, 45, "target4"},
                                 {46, 51, "target5"},
                                 {52, 57, "target6"},
                                 {58, 63, "target7"}};
constexpr Field kLinkAlloc[] = {{0, 2, "code"}};
constexpr Field kFabricB8[] = {{F(hub_fabric::kTuneS), "f0"},
                               {F(hub_fabric::kTuneP), "p"},
                               {F(hub_fabric::kTuneR), "f8"},
                               {F(hub_fabric::kTuneQ), "q"},
                               {F(hub_fabric::kTuneFlag), "f"}};
constexpr Field kFabricC0[] = {{0, 0, "bit0"}, {1, 3, "bits1_3"}};
// The register is 8 bytes wide but its named bits all lie in the lower 4, so an access to the
// upper half prints the register name without fields.
constexpr Field kHubE0[] = {{F(block_e::kE0Enable), "bit0"}, {1, 1, "bit1"}, {5, 5, "bit5"}, {7, 13, "bits7_13"}};
constexpr Field kMisc30C[] = {{F(hub_misc::kLateBit20), "bit20"}};
constexpr Field kMisc30E[] = {{4, 4, "bit4"}};
constexpr Field kMisc408[] = {{F(hub_misc::kPairMode), "f16"}, {F(hub_misc::kPairByte), "pair_byte"}};
constexpr Field kMisc448[] = {{F(hub_misc::kPairBit), "bit30"}};
constexpr Field kMinLink[] = {{F(hub_other::kMinLinkValue), "min_link", S::kDecimal}};

// A register with fields and no link of its own. The -1 makes locate fall back on nothing further,
// so the link, if there is one, has to come from the function entry.
#define R(off, bytes, name, fields) \
  Register { off, bytes, -1, name, fields }
// For a function that holds registers of both links: the link is stated for each register, because
// the function entry has -1 and cannot tell them apart.
#define RL(off, bytes, link, name, fields) \
  Register { off, bytes, link, name, fields }
// A plain 4-byte register with no named fields; the text for it ends at the name.
#define P(off, name)     \
  Register {             \
    off, 4, -1, name, {} \
  }

// Every function that answers: vendor and device identifier, revision.
constexpr Register kCommon[] = {
    R(cfg_header::kVendorId, 2, "vendor identifier", kVendorId),
    R(cfg_header::kDeviceId, 2, "device identifier", kDeviceId),
    R(cfg_header::kRevision, 1, "revision", kRevision),
};

constexpr Register kSocketDevice0[] = {
    R(socket_fn::kAllocC, 4, "allocation register 0x40", kAllocLow),
    R(socket_fn::kAllocB, 4, "allocation register 0x44", kAllocLow),
    R(socket_fn::kAllocA, 4, "allocation register 0x48", kAllocLow),
    R(socket_fn::kAllocAll, 4, "allocation register 0x60", kAllocAll),
    R(socket_fn::kLinkFieldReg, 4, "link field register", kLinkField),
    R(socket_fn::kPortSelect, 4, "port selection", kPortSelect),
    R(socket_fn::kPortBControl, 4, "port B control", kPortControl),
    R(socket_fn::kPortBParams, 4, "port B parameters", kPortParams),
    R(socket_fn::kPortAControl, 4, "port A control", kPortControl),
    R(socket_fn::kPortAParams, 4, "port A parameters", kPortParams),
};

// One table serves both links of a socket. The link number is left out here and comes from the two
// entries in kFunctions that point to this table.
constexpr Register kSocketBlockA[] = {
    R(phy::kRateCodes, 4, "rate codes", kRateCodes),
    R(phy::kTargetRate, 4, "target rate code", kRateTarget),
    R(phy::kCapability, 4, "capability", kCapability),
    R(phy::kLinkSetup, 4, "link setup", kLinkSetup),
    R(phy::kLinkStatus, 4, "link status", kLinkStatus),
    P(phy::kParamY, "parameter register Y"),
    R(phy::kParamZ, 4, "parameter register Z", kParamZ),
    R(phy::kParamX, 4, "parameter register X", kParamX),
    R(phy::kFeature1Param, 4, "feature-1 parameters", kFeature1Param),
    R(phy::kWindowSelect, 4, "parameter window select", kWindowSelect),
    P(phy::kWindowData, "parameter window data"),
};

constexpr Register kSocketBlockB[] = {
    R(link_layer::kFeatureControl, 4, "feature control", kFeatureControl),
    R(link_layer::kSocketLinkControl, 4, "link control (remote kind)", kSocketLinkControl),
    R(link_layer::kContextAddress, 4, "context address", kContextAddress),
};

constexpr Register kSocketDevice3[] = {
    R(socket_fn::kTune70, 4, "topology tuning 0x70", kTune70),
    R(socket_fn::kTune74, 4, "topology tuning 0x74", kTune74),
};

constexpr Register kHubIdentification[] = {
    R(hub_id::kHubStatus, 4, "hub status", kHubStatus),
    R(hub_id::kSecondHubBus, 1, "second-hub bus", kByte),
    R(hub_id::kSecondHubBusLimit, 1, "second-hub bus limit", kByte),
};

constexpr Register kHubScratch[] = {
    R(hub_scratch::kProgress, 4, "progress scratch register", kProgress),
    R(hub_scratch::kFatalHistory, 4, "fatal history register", kFatalHistory),
    P(hub_scratch::kInit, "scratch register 0xA8"),
};

// The strap, reset and rate registers belong to the hub as a whole, while the last six are two
// sets of three, the second set kLinkStride above the first. Both sets carry the same names, so
// only the link number separates them in a message.
constexpr Register kHubControl[] = {
    R(hub_ctl::kLinkMaskControl, 4, "control register 0x80", kHubCtl80),
    R(hub_ctl::kResetControl, 4, "reset control", kResetControl),
    R(hub_ctl::kHubRate, 4, "hub rate", kHubRate),
    R(hub_ctl::kStrap, 4, "strap", kStrap),
    R(hub_ctl::kWide1C0, 4, "register 0x1C0", kBits01),
    R(hub_ctl::kWide1EC, 4, "register 0x1EC", kBits01),
    RL(hub_ctl::kLinkStatus, 4, 0, "hub link control", kHubLinkControl),
    RL(hub_ctl::kLinkMaskA, 4, 0, "link mask A", kLinkMaskA),
    RL(hub_ctl::kLinkMaskB, 4, 0, "link mask B", {}),
    RL(hub_ctl::kLinkStatus + hub_ctl::kLinkStride, 4, 1, "hub link control", kHubLinkControl),
    RL(hub_ctl::kLinkMaskA + hub_ctl::kLinkStride, 4, 1, "link mask A", kLinkMaskA),
    RL(hub_ctl::kLinkMaskB + hub_ctl::kLinkStride, 4, 1, "link mask B", {}),
};

// Where a register also exists in a socket, phy::hub_offset turns the socket's offset into the
// hub's. The other constants are used as they are, so wrapping one of them in hub_offset would
// name the wrong register.
constexpr Register kHubBlockA[] = {
    R(hub_other::kRev10Clear, 4, "register 0x280", {}),
    R(phy::kHubPhyStatus, 4, "phy status", kPhyStatus),
    R(phy::hub_offset(phy::kCapability), 4, "capability", kCapability),
    R(phy::hub_offset(phy::kLinkSetup), 4, "link setup", kLinkSetup),
    R(phy::hub_offset(phy::kLinkStatus), 4, "link status", kHubLinkStatus),
    P(phy::hub_offset(phy::kParamY), "parameter register Y"),
    R(phy::hub_offset(phy::kParamZ), 4, "parameter register Z", kParamZ),
    R(phy::kSweepStatus, 4, "sweep status", kSweepStatus),
    R(phy::hub_offset(phy::kParamX), 4, "parameter register X", kParamX),
    R(phy::hub_offset(phy::kFeature1Param), 4, "feature-1 parameters", kFeature1Param),
    R(phy::hub_offset(phy::kWindowSelect), 4, "parameter window select", kWindowSelect),
    P(phy::hub_offset(phy::kWindowData), "parameter window data"),
    P(phy::kHub900, "register 0x900"),
    P(phy::kHub984, "register 0x984"),
    P(phy::kHub998, "register 0x998"),
    P(phy::kHubA00, "register 0xA00"),
    P(phy::kHubA08, "register 0xA08"),
    R(phy::kSweepCountA, 4, "count A", kCount),
    R(phy::kSweepCountB, 4, "count B", kCount),
    P(phy::kHubA40, "register 0xA40"),
    P(phy::kHubA44, "register 0xA44"),
    P(phy::kHubB00, "register 0xB00"),
    P(phy::kHubB08, "register 0xB08"),
    P(phy::kHubB0C, "register 0xB0C"),
    P(phy::kHubB30, "register 0xB30"),
    P(phy::kHubB34, "register 0xB34"),
    P(phy::kHubB3C, "register 0xB3C"),
    P(phy::kHubB40, "register 0xB40"),
    P(phy::kHubTail, "register 0xB48"),
    P(phy::kHubB8C, "register 0xB8C"),
    P(phy::kHubBE0, "register 0xBE0"),
    P(phy::kHubBE4, "register 0xBE4"),
    R(phy::kLinkGroupCheck, 4, "register 0xD54", kD54),
    P(phy::kLinkNumber, "register 0xD58"),
    P(phy::kHubF00, "register 0xF00"),
    R(phy::kNegotiation, 4, "register 0xF8C", kF8C),
    R(phy::kOptionCompanion, 4, "register 0xF9C", kF9C),
    P(phy::kJoinSettings, "register 0xFD8"),
    P(phy::kJoinSettings2, "register 0xFDC"),
    R(phy::kLinkOptions, 4, "register 0xFE4", kFE4),
    R(phy::kNodeSettings, 4, "register 0xFF4", kFF4),
    R(phy::kLinkMarks, 4, "pair marks", kPairMarks),
};

// Widths matter in this table: the link group registers are 1 or 2 bytes, and covering uses the
// width to decide which offsets belong to a register. The 16-byte peer report is split into four
// words so that each word gets its own name and fields.
constexpr Register kHubBlockB[] = {
    R(link_layer::kHubLinkOptions, 4, "link options", kLink5C),
    R(link_layer::kGroup80, 1, "link group 0x80", {}),
    R(link_layer::kGroup81, 1, "link group 0x81", {}),
    R(link_layer::kGroup82, 2, "link group 0x82", {}),
    R(link_layer::kGroupProfile, 1, "link group 0x84", {}),
    R(link_layer::kGroup85, 1, "link group 0x85", {}),
    R(link_layer::kGroup8E, 2, "link group 0x8E", {}),
    R(link_layer::kHubFeatureControl, 4, "feature control", kFeatureControl),
    R(link_layer::kPeerReport, 4, "peer report word 0", kPeerWord0),
    R(link_layer::kPeerReport + 4, 4, "peer report word 1", kPeerWord1),
    P(link_layer::kPeerReport + 8, "peer report bytes 0..3"),
    P(link_layer::kPeerReport + 12, "peer report bytes 4..7"),
    R(link_layer::kHubLinkParams, 4, "link parameters", kLinkParams),
    R(link_layer::kLinkGroupSet, 4, "register 0xD54", kD54),
};

// The node masks and the node target are 8 bytes wide, so a 4-byte access may start in their
// middle. covering still finds the register then, and field_values places the value 32 bits up.
constexpr Register kHubFabric[] = {
    R(hub_fabric::kNodeMaskControl, 4, "node mask control", kNodeMaskCtl),
    R(hub_fabric::kHubNodeMask, 8, "node mask 0x44", kNodeMask),
    R(hub_fabric::kControl, 4, "fabric control", kFabricControl),
    R(hub_fabric::kFabricConfig, 4, "fabric register 0x50", kFabric50),
    R(hub_fabric::kSocketNodes, 8, "node mask 0x58", kNodeMask),
    P(hub_fabric::kEarlyConfig, "fabric register 0x64"),
    R(hub_fabric::kNodeTarget, 8, "node target", kNodeTarget),
    P(hub_fabric::kEarlyTargets, "fabric register 0x8C"),
    P(hub_fabric::kSecondHubRouting, "fabric register 0xAC"),
    RL(hub_fabric::kLinkAlloc, 4, 0, "link allocation", kLinkAlloc),
    RL(hub_fabric::kLinkAlloc + hub_fabric::kLinkAllocStride, 4, 1, "link allocation", kLinkAlloc),
    R(hub_fabric::kSingleHubTuning, 4, "fabric register 0xB8", kFabricB8),
    R(hub_fabric::kLateConfig, 4, "fabric register 0xC0", kFabricC0),
    R(hub_fabric::kNonzeroSocketNodes, 8, "node mask 0xC4", kNodeMask),
    R(hub_fabric::kLateSocketNodes, 8, "node mask 0xD0", kNodeMask),
    R(hub_fabric::kHub0Node, 8, "node mask 0xD8", kNodeMask),
};

constexpr Register kHubBlockE[] = {
    R(block_e::kHubE0, 8, "register 0xE0", kHubE0),
};

// Registers 0x30C and 0x30E overlap. Byte 0x30E begins 16 bits into 0x30C, so its bit 4 is bit 20
// of the wider one, and the name printed depends on the offset the access used.
constexpr Register kHubSettings[] = {
    R(hub_misc::kLateSettings, 4, "register 0x30C", kMisc30C),
    R(hub_misc::kLateSettingsByte2, 1, "register 0x30E", kMisc30E),
    P(hub_misc::kFabricJoin, "register 0x404"),
    R(hub_misc::kPairSettings, 4, "register 0x408", kMisc408),
    P(hub_misc::kJoinControl, "register 0x40C"),
    R(hub_misc::kPairEnable, 4, "register 0x448", kMisc448),
    P(hub_misc::kRev13Settings, "register 0x454"),
};

// Also used for device 14 function 0, despite the name.
constexpr Register kHubDevice13Other[] = {
    P(hub_other::kRev10Clear, "register 0x280"),
};

constexpr Register kHubDevice22[] = {
    R(hub_other::kMinLink, 4, "min-link value", kMinLink),
};

#undef F
#undef R
#undef RL
#undef P

// One function and the registers it answers with. The span only refers to a table above, so
// several functions can share one.
struct FunctionTable {
  Function function;
  std::span<const Register> regs;
};

using K = Kind;

// The key is device and function alone; the bus plays no part. table_at returns the first match,
// so a pair may appear only once, and a socket function and a hub function must not share one. A
// link of 0 or 1 applies to the whole function, while -1 means it serves no single link or that
// its registers state their own.
constexpr FunctionTable kFunctions[] = {
    {{K::kSocket, socket_fn::kDev, socket_fn::kFn, -1, "device 0 (its own registers, block D of its links)"},
     kSocketDevice0},
    {{K::kSocket, socket_fn::kLinkLayerDev, socket_fn::kLinkLayerFns[0], 0, "block B (link layer)"}, kSocketBlockB},
    {{K::kSocket, 2, 1, 0, "block A (physical layer)"}, kSocketBlockA},
    {{K::kSocket, socket_fn::kLinkLayerDev, socket_fn::kLinkLayerFns[1], 1, "block B (link layer)"}, kSocketBlockB},
    {{K::kSocket, 2, 5, 1, "block A (physical layer)"}, kSocketBlockA},
    {{K::kSocket, socket_fn::kTuneDev, socket_fn::kTuneFn, -1, "device 3 (topology tuning)"}, kSocketDevice3},
    {{K::kHub, hub_id::kDev, hub_id::kFn, -1, "identification"}, kHubIdentification},
    {{K::kHub, hub_scratch::kDev, hub_scratch::kFn, -1, "scratch registers"}, kHubScratch},
    {{K::kHub, hub_ctl::kDev, hub_ctl::kFn, -1, "control function"}, kHubControl},
    {{K::kHub, 13, 0, 0, "block A (physical layer)"}, kHubBlockA},
    {{K::kHub, 13, 1, 1, "block A (physical layer)"}, kHubBlockA},
    {{K::kHub, 13, 3, -1, "device 13 function 3"}, kHubDevice13Other},
    {{K::kHub, hub_misc::kDev, hub_misc::kFn, -1, "hub-wide settings"}, kHubSettings},
    {{K::kHub, 14, 0, -1, "device 14 function 0"}, kHubDevice13Other},
    {{K::kHub, 16, 0, 0, "block B (link layer)"}, kHubBlockB},
    {{K::kHub, hub_fabric::kDev, hub_fabric::kFn, -1, "fabric function (blocks C and D)"}, kHubFabric},
    {{K::kHub, 17, 0, 1, "block B (link layer)"}, kHubBlockB},
    {{K::kHub, 17, 1, -1, "block E"}, kHubBlockE},
    {{K::kHub, hub_other::kMinLinkDev, hub_other::kMinLinkFn, -1, "device 22 function 0"}, kHubDevice22},
};

// Gives null for a pair that is not in the table; callers must check before use.
const FunctionTable* table_at(unsigned dev, unsigned fn) {
  for (const FunctionTable& t : kFunctions)
    if (t.function.dev == dev && t.function.fn == fn) return &t;
  return nullptr;
}

// Matches on the starting offset alone, ignoring how far the access reaches. A 4-byte read at
// offset 0 is thus named after the 2-byte vendor identifier, and the device identifier in its
// upper half is not mentioned. Offsets outside each register give null.
const Register* covering(std::span<const Register> regs, unsigned off) {
  // A register that starts at the offset wins over a wider one around it
  // (0x30E inside 0x30C).
  for (const Register& r : regs)
    if (r.off == off) return &r;
  // Exact starts were handled by the first pass, so only offsets strictly inside remain: a
  // register of 8 bytes at 0x44 matches 0x45 to 0x4B here, and 0x4C is already past it.
  for (const Register& r : regs)
    if (off > r.off && off < unsigned(r.off) + r.bytes) return &r;
  return nullptr;
}

// Expects v shifted down to bit 0 and masked to the field's width, as field_values passes it.
std::string field_text(const Field& f, uint64_t v) {
  if (f.shown == Shown::kDecimal) return std::to_string(v);
  if (f.shown == Shown::kNodes) {
    std::string s;
    // Bit n stands for node lo + n. When an access covers only the upper half of a node mask, lo
    // arrives as 32, so bit 3 of the value prints as node 35. An empty mask prints "none" and not
    // an empty text.
    for (unsigned n = 0; n < 64; ++n)
      if ((v >> n) & 1) s += (s.empty() ? "" : ",") + std::to_string(f.lo + n);
    return s.empty() ? "none" : s;
  }
  // The test uses the range as it was cut to the access, so a wider field of which a single bit is
  // visible also prints as 0 or 1.
  return f.hi == f.lo ? std::to_string(v) : hex0x(v);
}

}  // namespace

const Function* function_at(unsigned dev, unsigned fn) {
  const FunctionTable* t = table_at(dev, fn);
  return t ? &t->function : nullptr;
}

// The function's own table is tried first, so an entry there would win over a common register at
// the same offset. An unknown function gives null even for the vendor identifier.
const Register* register_at(unsigned dev, unsigned fn, unsigned off) {
  const FunctionTable* t = table_at(dev, fn);
  if (!t) return nullptr;
  if (const Register* r = covering(t->regs, off)) return r;
  return covering(kCommon, off);
}

// Fills in as much as is known, and later steps depend on earlier ones: without a function there
// is no kind, and without a kind the bus cannot be matched. Callers must expect a missing
// function, a missing register and negative agent or link numbers.
Place locate(const Buses& buses, Bdf bdf, unsigned off) {
  Place p;
  p.function = function_at(bdf_dev(bdf), bdf_fn(bdf));
  if (!p.function) return p;
  p.reg = register_at(bdf_dev(bdf), bdf_fn(bdf), off);
  const int bus = int(bdf_bus(bdf));
  const bool socket = p.function->kind == Kind::kSocket;
  // Sockets and hubs have separate bus lists of two entries; the kind picks the one to search, so
  // a bus number is never compared with the other kind's.
  const int* owners = socket ? buses.socket : buses.hub;
  for (int i = 0; i < 2; ++i)
    if (owners[i] == bus) {
      // Agents are numbered 0 and 1 for sockets, 2 and 3 for hubs, so the hub at index 1 becomes
      // agent 3. agent_name relies on the same numbering. If no bus matches, the agent stays unset
      // and owner_name falls back on the bus number.
      p.agent = (socket ? 0 : 2) + i;
      break;
    }
  p.link = p.function->link;
  // The function's link takes precedence; the register's is used only where the function names
  // none, as for the link registers of the hub's control function.
  if (p.link < 0 && p.reg) p.link = p.reg->link;
  return p;
}

std::string agent_name(int agent) {
  switch (agent) {
    case 0:
      return "socket 0";
    case 1:
      return "socket 1";
    case 2:
      return "I/O hub 0";
    case 3:
      return "I/O hub 1";
    default:
      return "no agent";
  }
}

// Names the agent if the bus was recognised, such as "I/O hub 1 link 0". Otherwise it says what
// kind of part would have such a function and on which bus, or "no agent" when the function is
// unknown too.
std::string owner_name(const Place& p, Bdf bdf) {
  std::string s;
  if (p.agent >= 0) {
    s = agent_name(p.agent);
  } else {
    const char* kind = !p.function ? "no agent" : p.function->kind == Kind::kSocket ? "a socket" : "an I/O hub";
    s = std::string(kind) + " on bus " + hex0x(bdf_bus(bdf));
  }
  if (p.link >= 0) s += " link " + std::to_string(p.link);
  return s;
}

std::string register_name(const Place& p, unsigned off) {
  if (p.reg) return p.reg->name;
  return "register " + hex0x(off);
}

// Lists the fields an access touches as "name=value", separated by spaces. off must lie inside r
// and width is in bytes, from 1 to 8; a lower off would wrap the unsigned subtraction. A byte
// access at offset 2 of the progress register with value 0x5A gives first_bit 16 and last_bit 23.
// The value is moved up to 0x5A0000, the fields outside those bits are skipped, and status2 is cut
// back out as 0x5A.
std::string field_values(const Register& r, unsigned off, unsigned width, uint64_t value) {
  const unsigned first_bit = 8 * (off - r.off), last_bit = first_bit + 8 * width - 1;
  const uint64_t placed = value << first_bit;
  std::string s;
  for (const Field& f : r.fields) {
    // A field the access covers only in part is shown for the part it covers.
    if (f.hi < first_bit || f.lo > last_bit) continue;
    const unsigned lo = f.lo < first_bit ? first_bit : f.lo, hi = f.hi > last_bit ? last_bit : f.hi;
    // A field of all 64 bits needs its own case, since shifting a 64-bit one by 64 is undefined.
    // Elsewhere the mask has as many ones as the visible part has bits: bits 16 to 23 give 0xFF.
    const uint64_t mask = hi - lo >= 63 ? ~uint64_t(0) : (uint64_t(1) << (hi - lo + 1)) - 1;
    // A copy carries the cut range to field_text, which needs the new lo to number nodes
    // correctly. The table entry itself is constant.
    Field part = f;
    part.lo = uint8_t(lo);
    part.hi = uint8_t(hi);
    s += (s.empty() ? "" : " ") + std::string(f.name) + "=" + field_text(part, (placed >> lo) & mask);
  }
  return s;
}

// Gives an empty string for events other than configuration reads and writes. The event's width is
// in bits, so it is divided by 8 for field_values. The field part, with its parentheses, is
// dropped when the register is unknown or no named field is touched.
std::string annotate(const Buses& buses, const Event& e) {
  if (e.kind != Event::kCfgRead && e.kind != Event::kCfgWrite) return {};
  const Place p = locate(buses, e.bdf, e.off);
  std::string s = owner_name(p, e.bdf);
  if (p.function) s += std::string(" ") + p.function->name;
  s += ": " + register_name(p, e.off);
  if (p.reg) {
    const std::string f = field_values(*p.reg, e.off, e.width / 8, e.value);
    if (!f.empty()) s += " (" + f + ")";
  }
  return s;
}

// Here width is in bytes, unlike an event's width, and each byte takes two hexadecimal digits: 4
// gives 8. The reason follows the register name inside the parentheses, and the colon before it
// appears only when why is not empty.
std::string culprit(const Buses& buses, Bdf bdf, unsigned off, unsigned width, uint32_t value, const std::string& why) {
  const Place p = locate(buses, bdf, off);
  return owner_name(p, bdf) + ": " + register_key(bdf, off) + " = " + hex(value, int(2 * width)) + " (" +
         register_name(p, off) + (why.empty() ? "" : ": " + why) + ")";
}

// Built on the first call and kept, so the span stays valid and repeated calls cost nothing more.
// The common registers are listed again for each function, ahead of its own. Because tables are
// shared, the same Register pointer can occur under several functions; only the pair of function
// and register identifies an entry.
std::span<const Entry> all_registers() {
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> v;
    for (const FunctionTable& t : kFunctions) {
      for (const Register& r : kCommon) v.push_back({&t.function, &r});
      for (const Register& r : t.regs) v.push_back({&t.function, &r});
    }
    return v;
  }();
  return entries;
}

}  // namespace sim::regmap
