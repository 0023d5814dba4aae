// The caller's C header against the module: its constants are the module's
// codes (checked as the build compiles this file), and a block filled by
// field name in C99 reads back through the module's records, and the other
// way round. The fields themselves are compared by scripts/header_drift.py
// on every build.
#include <gtest/gtest.h>

#include <vector>

#include "core/codes.h"
#include "core/records.h"
#include "linkinit.h"
#include "sim/engine/layout.h"

extern "C" {
// Blocks cross between the languages as plain bytes, so each side applies its own struct layout to
// the same memory. With C linkage the symbol names carry no parameter types: the linker will not
// notice if a signature here stops matching its C definition, so change both together.
void c_fill_options(uint8_t* block);
uint32_t c_result_flags(const uint8_t* block);
uint8_t c_reset_kind(const uint8_t* block);
uint8_t c_rate_result(const uint8_t* block);
uint8_t c_rate_index(const uint8_t* block);
uint16_t c_hub1_link1_phy_status(const uint8_t* block);
uint32_t c_context_host(const uint8_t* block);
}

namespace li = linkinit;

// Together these three lines tie four sizes to one value: the header's macro, the module's record,
// the simulator's constant and the C struct. Equal sizes alone do not prove equal layouts, since
// two swapped fields of the same width would still pass.
static_assert(LINKINIT_HOST_BLOCK_SIZE == sizeof(li::HostBlock));
static_assert(LINKINIT_HOST_BLOCK_SIZE == sim::kHostBlockSize);
static_assert(sizeof(LinkinitHostBlock) == sizeof(li::HostBlock));
static_assert(sizeof(LinkinitLinkContext) == sizeof(li::LinkContext));
static_assert(LINKINIT_SOCKET0 == li::kSocket0 && LINKINIT_SOCKET1 == li::kSocket1);
static_assert(LINKINIT_HUB0 == li::kHub0 && LINKINIT_HUB1 == li::kHub1);
static_assert(LINKINIT_AGENT_SIGNATURE == li::kAgentSignature && LINKINIT_LINK_SIGNATURE == li::kLinkSignature);
static_assert(LINKINIT_RUN_STOP_AFTER_POST_RESET == li::kRunFlagStopAfterPostReset);
static_assert(LINKINIT_RUN_STOP_AFTER_PRE_RESET == li::kRunFlagStopAfterPreReset);

// The caller sees one family of exit codes, while the module keeps them in two namespaces,
// progress and exit_code.
static_assert(LINKINIT_EXIT_COMPLETE == li::progress::kComplete);
static_assert(LINKINIT_EXIT_RESET_PENDING == li::progress::kExitResetPending);
static_assert(LINKINIT_EXIT_RUN_FLAG0 == li::progress::kExitRunFlag0);
static_assert(LINKINIT_EXIT_RATE_CHANGE == li::exit_code::kRateChange);
static_assert(LINKINIT_EXIT_RUN_FLAG1 == li::exit_code::kRunFlag1);

static_assert(LINKINIT_FATAL_STRAP == li::fatal::kStrapMajor);
static_assert(LINKINIT_FATAL_STRAP_SOCKET_MISSING == li::fatal::kStrapSocketMissing);
static_assert(LINKINIT_FATAL_DISCOVERY == li::fatal::kDiscoveryMajor);
static_assert(LINKINIT_FATAL_SOCKET_LINK_MISSING == li::fatal::kSocketLinkMissing);
static_assert(LINKINIT_FATAL_HUB_LINK_MISSING == li::fatal::kHubLinkMissing);
static_assert(LINKINIT_FATAL_NODE_UNMATCHED == li::fatal::kNodeUnmatched);
static_assert(LINKINIT_FATAL_NODE_ID_UNFORMED == li::fatal::kNodeIdUnformed);
static_assert(LINKINIT_FATAL_HUB_PEER == li::fatal::kHubPeerMajor);
static_assert(LINKINIT_FATAL_HUB1_PEER_MISSING == li::fatal::kHub1PeerMissing);

static_assert(LINKINIT_OUTCOME_COMPLETE == li::outcome_bit::kComplete);
static_assert(LINKINIT_OUTCOME_RESET_REQUESTED == li::outcome_bit::kResetRequested);
static_assert(LINKINIT_OUTCOME_RESET_REQUESTED2 == li::outcome_bit::kResetRequested2);
static_assert(LINKINIT_OUTCOME_ALL_LINKS_UP == li::outcome_bit::kAllLinksUp);
static_assert(LINKINIT_OUTCOME_HUB_LINK_PARAMS == li::outcome_bit::kHubLinkParams);
static_assert(LINKINIT_OUTCOME_FEATURES == li::outcome_bit::kFeatures);
static_assert(LINKINIT_OUTCOME_LINK_PARAMS == li::outcome_bit::kLinkParams);
static_assert(LINKINIT_OUTCOME_RATE_CHANGE == li::outcome_bit::kRateChange);
static_assert(LINKINIT_OUTCOME_LINK_REGISTER == li::outcome_bit::kLinkRegister);

// The output test below writes the module's constants and expects these macros back, so it relies
// on both equalities.
static_assert(LINKINIT_RESET_SETTINGS == li::kResetKindSettings && LINKINIT_RESET_RATE == li::kResetKindRate);
static_assert(LINKINIT_RATE_INDEX_NONE == li::kRateIndexNone);

namespace {

// C writes and C++ reads. The checks use array indices above zero, such as link_options[1] and
// rate_options[2], so a wrong element size shows up as well as a wrong field offset.
TEST(Header, OptionsWrittenInCReadThroughTheModulesRecords) {
  // The fill is nonzero on purpose: a byte that c_fill_options leaves untouched stays 0xEE and is
  // caught by the count at the end.
  std::vector<uint8_t> block(sizeof(li::HostBlock), 0xEE);
  c_fill_options(block.data());
  const auto& h = *reinterpret_cast<const li::HostBlock*>(block.data());
  EXPECT_EQ(h.ecam_base, 0xB0000000u);
  EXPECT_EQ(h.top_bus, 0xFF);
  EXPECT_EQ(h.requested_rate, 24);
  EXPECT_EQ(h.run_flags, li::kRunFlagStopAfterPostReset);
  EXPECT_EQ(h.hub_fe4_select, 0x5A);
  EXPECT_EQ(h.agent_options[li::kSocket1].port_a_link, 1);
  EXPECT_EQ(h.agent_options[li::kHub1].rev16_settings, 0x16);
  EXPECT_EQ(h.agent_options[li::kHub0].link_options[1].d54_lower, 0x54);
  EXPECT_EQ(h.agent_options[li::kSocket0].link_options[1].rate_options[2].window_value, 0x12345678u);
  EXPECT_EQ(h.agent_options[li::kSocket0].link_options[0].rate_options[1].param_z[2].value, 0x77);
  EXPECT_EQ(h.post_port_override, 1);
  EXPECT_EQ(h.post_port, 0x0402);
  // Nothing else was written: every other byte is the zero fill.
  size_t nonzero = 0;
  for (uint8_t b : block) nonzero += b != 0;
  // Ten values have one nonzero byte each (0xB0000000 among them), window_value has four and
  // post_port two: 10 + 4 + 2 = 16. An option added to c_fill_options must add its own nonzero
  // bytes to this total.
  EXPECT_EQ(nonzero, 16u);  // the values above have 16 nonzero bytes
}

// The opposite direction: the module's records write and the C accessors read.
TEST(Header, OutputAreaAndContextWrittenByTheModuleReadInC) {
  // Starting from zeros, a C accessor that reads an untouched offset returns 0, which cannot pass
  // for 0x191, 3, 0xBEEF or 0x00080000.
  std::vector<uint8_t> block(sizeof(li::HostBlock), 0);
  auto& h = *reinterpret_cast<li::HostBlock*>(block.data());
  h.result_flags = 0x00000191;
  h.reset_kind = li::kResetKindRate;
  h.rate_result = 3;
  h.rate_index = li::kRateIndexNone;
  // The second link of the second hub is reached only if both sides agree on the size of a hub's
  // record and of a link's.
  h.context.hubs[1].links[1].phy_status = 0xBEEF;
  h.context.host = 0x00080000;
  EXPECT_EQ(c_result_flags(block.data()), 0x191u);
  EXPECT_EQ(c_reset_kind(block.data()), LINKINIT_RESET_RATE);
  EXPECT_EQ(c_rate_result(block.data()), 3);
  EXPECT_EQ(c_rate_index(block.data()), LINKINIT_RATE_INDEX_NONE);
  EXPECT_EQ(c_hub1_link1_phy_status(block.data()), 0xBEEF);
  EXPECT_EQ(c_context_host(block.data()), 0x00080000u);
}

}  // namespace
