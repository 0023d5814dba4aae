// The caller's block and the working records inside it.
//
// Every record is a packed little-endian layout shared with the calling
// firmware; the offsets below are an interface and are pinned one by one.
// Address fields hold 32-bit physical addresses into the same HostBlock.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Fixes, byte for byte, the single block through which caller and module exchange data: options
// first, the working context after them, results last. Options nest by agent, link and rate, and
// the context holds agent records that embed their link records. Links back up are physical
// addresses: a link names its owner, an agent its context, the context its HostBlock. init_context
// fills these in, so it has to run before host_of, context_of or owner_of is used. Navigation then
// needs nothing but a record pointer.
#define LI_PACKED __attribute__((packed))

namespace linkinit {

// Two bytes with no padding, so each three-pair array in RateOptions takes six bytes and the
// arrays start at 0x05, 0x0B and 0x11.
struct LI_PACKED ParamPair {
  uint8_t enable;
  uint8_t value;
};

struct LI_PACKED RateOptions {
  uint8_t window_enable;
  // Sits at odd offset 1. Access it through the struct, since a plain uint32_t pointer to it would
  // be misaligned.
  uint32_t window_value;
  ParamPair param_x[3];
  ParamPair param_y[3];
  ParamPair param_z[3];
};

// Fifteen single bytes followed by three 23-byte rate blocks: 15 + 69 = 84. A byte added in front
// moves the rate blocks and everything behind them in HostBlock.
struct LI_PACKED LinkOptions {
  uint8_t link_ctl_option;
  uint8_t reg5c_bit0_override;
  uint8_t reg5c_bit0_value;
  uint8_t reg5c_bit1_override;
  uint8_t reg5c_bit1_value;
  uint8_t feature1_param_enable;
  uint8_t feature1_param_hi;
  uint8_t feature1_param_lo;
  uint8_t feature1_enable;
  uint8_t feature2_enable;
  uint8_t group_bypass;
  uint8_t group_mode;
  uint8_t d54_override;
  uint8_t d54_upper;
  uint8_t d54_lower;
  // rate_options_for takes entry selected_rate - 1 and returns null outside 1 to 3, so rate 2
  // reads the block at 0x0F + 23 = 0x26.
  RateOptions rate_options[3];  // rate index 1, 2, 3
};

// Found by agent number in agent_options_of. link_options_of instead picks a hub's block by
// whether the link is on bus 0, so the two agree only while hub 0 is the hub on that bus.
struct LI_PACKED AgentOptions {
  LinkOptions link_options[2];
  uint8_t port_b_enable;
  uint8_t port_b_link;
  uint8_t port_a_enable;
  uint8_t port_a_link;
  uint8_t reserved_ac[4];
  uint8_t rev16_settings;
};

// init_context writes only the signature and the owner here; the other fields have to be filled
// before the queries that read them give a meaningful answer.
struct LI_PACKED LinkRecord {
  uint32_t signature;
  uint8_t bus;
  // The five device bytes and the five function bytes must keep the same order and stay five
  // apart, because link_reg indexes the record as raw bytes. Block C, for example, takes its
  // device from 0x07 and its function from 0x07 + 5 = 0x0C.
  uint8_t dev_a;
  uint8_t dev_b;
  uint8_t dev_c;
  uint8_t dev_d;
  uint8_t dev_e;
  uint8_t func_a;
  uint8_t func_b;
  uint8_t func_c;
  uint8_t func_d;
  uint8_t func_e;
  // active_link returns null while this is zero; link_in_use ignores it and checks only the
  // agent's presence and link_count.
  uint8_t active;
  // all_links_up adds this byte up, so it has to be 0 or 1 for the total to count link ends. Two
  // sockets and two hubs need 2 * 2 + 4 = 8.
  uint8_t trained;
  uint8_t cap_code;
  // Position within the owner, 0 or 1; link_options_of masks it with 1 to choose the option block.
  uint8_t index;
  uint32_t owner;  // AgentRecord
  // Test the result of peer_of before following it, as peer_is_socket and hub_peer do.
  uint32_t peer;   // LinkRecord at the far end, 0 when none is known
  uint32_t peer_word;
  uint32_t peer_word2;
  uint8_t peer_bytes[8];
  uint8_t reserved_2b[16];
  // For a socket link, 18, 22 and 24 map to rate index 1, 2 and 3; current_rate_index reports any
  // other code as 255.
  uint8_t cur_rate_code;
  uint8_t aux_rate_code;
  uint8_t min_rate_code;
  uint8_t max_rate_code;
  uint8_t status_b5;
  uint8_t status_b4;
  uint16_t phy_status;
  uint8_t marked;
};

// An 18-byte header and two 68-byte links make 154 bytes, which is also the array stride
// agent_number divides by.
struct LI_PACKED AgentRecord {
  uint32_t signature;
  uint16_t device_id;
  uint8_t revision;
  uint8_t bus;
  // For a socket this selects the option block directly in link_options_of, so it must equal the
  // socket's agent number; hubs do not use it there.
  uint8_t index;
  // Zero hides both links from active_link and link_in_use, whatever the link records contain. For
  // a hub it also lowers hub_count.
  uint8_t present;
  uint8_t is_local;
  // active_link checks this and the array size both, so a count above 2 cannot lead it past the
  // links array.
  uint8_t link_count;
  uint8_t node_id;
  uint8_t reserved_0d;
  uint32_t context;  // LinkContext
  LinkRecord links[2];
};

struct LI_PACKED LinkContext {
  // One array in the order socket 0, socket 1, I/O hub 0, I/O hub 1, and
  // the same records by kind. The anonymous struct is a GNU extension that
  // both compilers of the image and the host build accept.
  __extension__ union LI_PACKED {
    // Link number n is agents[n / 2].links[n % 2]: number 5 is agents[2].links[1], the second link
    // of hub 0.
    AgentRecord agents[4];
    struct LI_PACKED {
      AgentRecord sockets[2];
      // is_hub relies on unsigned wrap-around to reject sockets with one comparison: socket 1 at
      // 0x9A minus 0x134 gives 0xFFFFFF66, far above the array's size.
      AgentRecord hubs[2];
    };
  };
  // Only the value 1 counts as single-socket mode; any other value makes all_links_up expect the
  // four extra link ends.
  uint8_t single_socket_mode;
  uint8_t link_profile;
  uint8_t selected_rate;
  // A copy that init_context takes from HostBlock; a later change to the caller's field does not
  // reach it.
  uint32_t ecam_base;
  // post_port follows this on each report, so it has to be set before the first progress code goes
  // out.
  uint32_t host;  // HostBlock
};

struct LI_PACKED HostBlock {
  uint32_t ecam_base;
  uint8_t top_bus;
  uint8_t topology_mode;
  // With zero here, a recorded kLinkParams bit does not by itself make reset_pending true.
  uint8_t link_tuning_mode;
  uint8_t requested_rate;
  uint8_t hub_rate_from_request;
  uint8_t early_rev_targets;
  uint8_t hub_link_masks_on;
  uint8_t run_flags;
  uint8_t alloc_profile;
  uint8_t hub_e0_extra;
  uint8_t inactive_hub_links_on;
  uint8_t link_profile;
  uint8_t hub_fe4_select;
  uint8_t reserved_011[4];
  // Indexed by agent number with a stride of 177 bytes, so hub 1 starts at 0x15 + 3 * 177 = 0x228.
  AgentOptions agent_options[4];  // socket 0, socket 1, I/O hub 0, I/O hub 1
  // Any nonzero value makes reports use post_port below; zero selects port 0x80.
  uint8_t post_port_override;
  uint16_t post_port;
  uint8_t reserved_2dc[64];
  LinkContext context;
  // Outcomes accumulate: a rate change (0x106) followed by a features outcome (0x046) leaves
  // 0x146.
  uint32_t result_flags;
  // Unlike the flags, this is overwritten by each outcome that carries a reset kind; the others
  // leave it alone. While it is 0, reset_pending is false whatever the flags say.
  uint8_t reset_kind;
  uint8_t reserved_594[4];
  uint8_t rate_result;
  // record_outcome writes this only for kOutcomeComplete, and the value is 255 when no socket has
  // an active link.
  uint8_t rate_index;
};

constexpr uint32_t kAgentSignature = 0xCCCCCCCC;
constexpr uint32_t kLinkSignature = 0xDDDDDDDD;
// The records above spell their array sizes as plain numbers, so a changed count here must be
// matched there.
constexpr unsigned kSocketCount = 2;
constexpr unsigned kHubCount = 2;
constexpr unsigned kAgentCount = 4;
constexpr unsigned kLinksPerAgent = 2;
constexpr unsigned kRateOptionCount = 3;

// Agent numbers: positions in LinkContext::agents and HostBlock::agent_options.
constexpr unsigned kSocket0 = 0;
constexpr unsigned kSocket1 = 1;
// Also fixes where hub links begin in the numbering by link: 2 * 2 = 4.
constexpr unsigned kHub0 = 2;
constexpr unsigned kHub1 = 3;

static_assert(sizeof(ParamPair) == 2, "ParamPair");

static_assert(offsetof(RateOptions, window_enable) == 0x00, "RateOptions");
static_assert(offsetof(RateOptions, window_value) == 0x01, "RateOptions");
static_assert(offsetof(RateOptions, param_x) == 0x05, "RateOptions");
static_assert(offsetof(RateOptions, param_y) == 0x0B, "RateOptions");
static_assert(offsetof(RateOptions, param_z) == 0x11, "RateOptions");
static_assert(sizeof(RateOptions) == 23, "RateOptions");

static_assert(offsetof(LinkOptions, link_ctl_option) == 0x00, "LinkOptions");
static_assert(offsetof(LinkOptions, reg5c_bit0_override) == 0x01, "LinkOptions");
static_assert(offsetof(LinkOptions, reg5c_bit0_value) == 0x02, "LinkOptions");
static_assert(offsetof(LinkOptions, reg5c_bit1_override) == 0x03, "LinkOptions");
static_assert(offsetof(LinkOptions, reg5c_bit1_value) == 0x04, "LinkOptions");
static_assert(offsetof(LinkOptions, feature1_param_enable) == 0x05, "LinkOptions");
static_assert(offsetof(LinkOptions, feature1_param_hi) == 0x06, "LinkOptions");
static_assert(offsetof(LinkOptions, feature1_param_lo) == 0x07, "LinkOptions");
static_assert(offsetof(LinkOptions, feature1_enable) == 0x08, "LinkOptions");
static_assert(offsetof(LinkOptions, feature2_enable) == 0x09, "LinkOptions");
static_assert(offsetof(LinkOptions, group_bypass) == 0x0A, "LinkOptions");
static_assert(offsetof(LinkOptions, group_mode) == 0x0B, "LinkOptions");
static_assert(offsetof(LinkOptions, d54_override) == 0x0C, "LinkOptions");
static_assert(offsetof(LinkOptions, d54_upper) == 0x0D, "LinkOptions");
static_assert(offsetof(LinkOptions, d54_lower) == 0x0E, "LinkOptions");
static_assert(offsetof(LinkOptions, rate_options) == 0x0F, "LinkOptions");
// The asserts on later array elements pin the stride too, so a size change in the element type
// shows up here as well.
static_assert(offsetof(LinkOptions, rate_options) + 1 * sizeof(RateOptions) == 0x26, "LinkOptions");
static_assert(offsetof(LinkOptions, rate_options) + 2 * sizeof(RateOptions) == 0x3D, "LinkOptions");
static_assert(sizeof(LinkOptions) == 84, "LinkOptions");

static_assert(offsetof(AgentOptions, link_options) == 0x00, "AgentOptions");
static_assert(offsetof(AgentOptions, port_b_enable) == 0xA8, "AgentOptions");
static_assert(offsetof(AgentOptions, port_b_link) == 0xA9, "AgentOptions");
static_assert(offsetof(AgentOptions, port_a_enable) == 0xAA, "AgentOptions");
static_assert(offsetof(AgentOptions, port_a_link) == 0xAB, "AgentOptions");
static_assert(offsetof(AgentOptions, reserved_ac) == 0xAC, "AgentOptions");
static_assert(offsetof(AgentOptions, rev16_settings) == 0xB0, "AgentOptions");
static_assert(sizeof(AgentOptions) == 177, "AgentOptions");

static_assert(offsetof(LinkRecord, signature) == 0x00, "LinkRecord");
static_assert(offsetof(LinkRecord, bus) == 0x04, "LinkRecord");
static_assert(offsetof(LinkRecord, dev_a) == 0x05, "LinkRecord");
static_assert(offsetof(LinkRecord, dev_b) == 0x06, "LinkRecord");
static_assert(offsetof(LinkRecord, dev_c) == 0x07, "LinkRecord");
static_assert(offsetof(LinkRecord, dev_d) == 0x08, "LinkRecord");
static_assert(offsetof(LinkRecord, dev_e) == 0x09, "LinkRecord");
static_assert(offsetof(LinkRecord, func_a) == 0x0A, "LinkRecord");
static_assert(offsetof(LinkRecord, func_b) == 0x0B, "LinkRecord");
static_assert(offsetof(LinkRecord, func_c) == 0x0C, "LinkRecord");
static_assert(offsetof(LinkRecord, func_d) == 0x0D, "LinkRecord");
static_assert(offsetof(LinkRecord, func_e) == 0x0E, "LinkRecord");
static_assert(offsetof(LinkRecord, active) == 0x0F, "LinkRecord");
static_assert(offsetof(LinkRecord, trained) == 0x10, "LinkRecord");
static_assert(offsetof(LinkRecord, cap_code) == 0x11, "LinkRecord");
static_assert(offsetof(LinkRecord, index) == 0x12, "LinkRecord");
static_assert(offsetof(LinkRecord, owner) == 0x13, "LinkRecord");
static_assert(offsetof(LinkRecord, peer) == 0x17, "LinkRecord");
static_assert(offsetof(LinkRecord, peer_word) == 0x1B, "LinkRecord");
static_assert(offsetof(LinkRecord, peer_word2) == 0x1F, "LinkRecord");
static_assert(offsetof(LinkRecord, peer_bytes) == 0x23, "LinkRecord");
static_assert(offsetof(LinkRecord, reserved_2b) == 0x2B, "LinkRecord");
static_assert(offsetof(LinkRecord, cur_rate_code) == 0x3B, "LinkRecord");
static_assert(offsetof(LinkRecord, aux_rate_code) == 0x3C, "LinkRecord");
static_assert(offsetof(LinkRecord, min_rate_code) == 0x3D, "LinkRecord");
static_assert(offsetof(LinkRecord, max_rate_code) == 0x3E, "LinkRecord");
static_assert(offsetof(LinkRecord, status_b5) == 0x3F, "LinkRecord");
static_assert(offsetof(LinkRecord, status_b4) == 0x40, "LinkRecord");
static_assert(offsetof(LinkRecord, phy_status) == 0x41, "LinkRecord");
static_assert(offsetof(LinkRecord, marked) == 0x43, "LinkRecord");
static_assert(sizeof(LinkRecord) == 68, "LinkRecord");

static_assert(offsetof(AgentRecord, signature) == 0x00, "AgentRecord");
static_assert(offsetof(AgentRecord, device_id) == 0x04, "AgentRecord");
static_assert(offsetof(AgentRecord, revision) == 0x06, "AgentRecord");
static_assert(offsetof(AgentRecord, bus) == 0x07, "AgentRecord");
static_assert(offsetof(AgentRecord, index) == 0x08, "AgentRecord");
static_assert(offsetof(AgentRecord, present) == 0x09, "AgentRecord");
static_assert(offsetof(AgentRecord, is_local) == 0x0A, "AgentRecord");
static_assert(offsetof(AgentRecord, link_count) == 0x0B, "AgentRecord");
static_assert(offsetof(AgentRecord, node_id) == 0x0C, "AgentRecord");
static_assert(offsetof(AgentRecord, reserved_0d) == 0x0D, "AgentRecord");
static_assert(offsetof(AgentRecord, context) == 0x0E, "AgentRecord");
static_assert(offsetof(AgentRecord, links) == 0x12, "AgentRecord");
static_assert(sizeof(AgentRecord) == 154, "AgentRecord");

static_assert(offsetof(LinkContext, sockets) == 0x000, "LinkContext");
// Two 154-byte sockets come first: 308 = 0x134.
static_assert(offsetof(LinkContext, hubs) == 0x134, "LinkContext");
static_assert(offsetof(LinkContext, agents) == 0x000, "LinkContext");
static_assert(offsetof(LinkContext, single_socket_mode) == 0x268, "LinkContext");
static_assert(offsetof(LinkContext, link_profile) == 0x269, "LinkContext");
static_assert(offsetof(LinkContext, selected_rate) == 0x26A, "LinkContext");
static_assert(offsetof(LinkContext, ecam_base) == 0x26B, "LinkContext");
static_assert(offsetof(LinkContext, host) == 0x26F, "LinkContext");
// Four agents take 616 bytes, then three single bytes and two 32-bit words add 11.
static_assert(sizeof(LinkContext) == 627, "LinkContext");

static_assert(offsetof(HostBlock, ecam_base) == 0x000, "HostBlock");
static_assert(offsetof(HostBlock, top_bus) == 0x004, "HostBlock");
static_assert(offsetof(HostBlock, topology_mode) == 0x005, "HostBlock");
static_assert(offsetof(HostBlock, link_tuning_mode) == 0x006, "HostBlock");
static_assert(offsetof(HostBlock, requested_rate) == 0x007, "HostBlock");
static_assert(offsetof(HostBlock, hub_rate_from_request) == 0x008, "HostBlock");
static_assert(offsetof(HostBlock, early_rev_targets) == 0x009, "HostBlock");
static_assert(offsetof(HostBlock, hub_link_masks_on) == 0x00A, "HostBlock");
static_assert(offsetof(HostBlock, run_flags) == 0x00B, "HostBlock");
static_assert(offsetof(HostBlock, alloc_profile) == 0x00C, "HostBlock");
static_assert(offsetof(HostBlock, hub_e0_extra) == 0x00D, "HostBlock");
static_assert(offsetof(HostBlock, inactive_hub_links_on) == 0x00E, "HostBlock");
static_assert(offsetof(HostBlock, link_profile) == 0x00F, "HostBlock");
static_assert(offsetof(HostBlock, hub_fe4_select) == 0x010, "HostBlock");
static_assert(offsetof(HostBlock, reserved_011) == 0x011, "HostBlock");
static_assert(offsetof(HostBlock, agent_options) == 0x015, "HostBlock");
static_assert(offsetof(HostBlock, agent_options) + 1 * sizeof(AgentOptions) == 0x0C6, "HostBlock");
static_assert(offsetof(HostBlock, agent_options) + 2 * sizeof(AgentOptions) == 0x177, "HostBlock");
static_assert(offsetof(HostBlock, agent_options) + 3 * sizeof(AgentOptions) == 0x228, "HostBlock");
static_assert(offsetof(HostBlock, post_port_override) == 0x2D9, "HostBlock");
static_assert(offsetof(HostBlock, post_port) == 0x2DA, "HostBlock");
static_assert(offsetof(HostBlock, reserved_2dc) == 0x2DC, "HostBlock");
static_assert(offsetof(HostBlock, context) == 0x31C, "HostBlock");
// The results follow the context directly, 0x31C + 627 = 0x58F, so any growth of a link, agent or
// context record moves them for the caller.
static_assert(offsetof(HostBlock, result_flags) == 0x58F, "HostBlock");
static_assert(offsetof(HostBlock, reset_kind) == 0x593, "HostBlock");
static_assert(offsetof(HostBlock, reserved_594) == 0x594, "HostBlock");
static_assert(offsetof(HostBlock, rate_result) == 0x598, "HostBlock");
static_assert(offsetof(HostBlock, rate_index) == 0x599, "HostBlock");
static_assert(sizeof(HostBlock) == 0x59A, "HostBlock");

}  // namespace linkinit
