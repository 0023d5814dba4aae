/* linkinit: the caller's interface of the link initialisation module.
 *
 * A boot firmware written in C includes this header, fills a LinkinitHostBlock
 * in RAM, and calls run_link_init with the block's physical address from
 * 32-bit flat protected mode; docs/integration.md gives the whole contract
 * (the ABI, the stack, placement of the image, block and stack, and the loop
 * around the call).
 *
 * Every record is a packed little-endian layout; the offsets are pinned one
 * by one below. Address fields hold 32-bit physical addresses into the same
 * block. Fields the caller sets are the options at 0x000..0x31B, each with
 * its line here and its row in docs/options.md; the module owns the
 * LinkinitLinkContext during a call and writes the output area from 0x58F,
 * which the caller clears before every call.
 *
 * C99 with the packed attribute of GCC and clang; usable from C++ too. */
#ifndef LINKINIT_H
#define LINKINIT_H

#include <stddef.h>
#include <stdint.h>

#define LINKINIT_PACKED __attribute__((packed))
#ifdef __cplusplus
#define LINKINIT_STATIC_ASSERT(cond, what) static_assert(cond, what)
extern "C" {
#else
/* _Static_assert is C11; both compilers take it in C99 as an extension. */
#define LINKINIT_STATIC_ASSERT(cond, what) __extension__ _Static_assert(cond, what)
#endif

typedef struct LINKINIT_PACKED LinkinitParamPair {
  uint8_t enable;
  uint8_t value;
} LinkinitParamPair;

typedef struct LINKINIT_PACKED LinkinitRateOptions {
  uint8_t window_enable;        /* not 0: window_value goes to the link's window sub-register */
  uint32_t window_value;        /* bits 0..4 used */
  LinkinitParamPair param_x[3]; /* enabled pairs set their field of parameter register X */
  LinkinitParamPair param_y[3]; /* register Y; the module forces pairs 0 and 1 on socket links */
  LinkinitParamPair param_z[3]; /* register Z */
} LinkinitRateOptions;

typedef struct LINKINIT_PACKED LinkinitLinkOptions {
  uint8_t link_ctl_option;             /* the link setup register's option bit 22 follows it */
  uint8_t reg5c_bit0_override;         /* hub links: force block B 0x5C bit 0 ... */
  uint8_t reg5c_bit0_value;            /*   ... to this */
  uint8_t reg5c_bit1_override;         /* hub links: force block B 0x5C bit 1 ... */
  uint8_t reg5c_bit1_value;            /*   ... to this */
  uint8_t feature1_param_enable;       /* with feature 1 on, program its parameter: */
  uint8_t feature1_param_hi;           /*   high field, 0..3 */
  uint8_t feature1_param_lo;           /*   low field, 0..0x3F */
  uint8_t feature1_enable;             /* want link feature 1 (on when both ends want and support it) */
  uint8_t feature2_enable;             /* want link feature 2 */
  uint8_t group_bypass;                /* hub links from revision 0x10: only the group bypass bit */
  uint8_t group_mode;                  /* hub link group values: 0, 1 or 2 (above 2 as 0) */
  uint8_t d54_override;                /* hub links: d54_upper and d54_lower replace the group defaults */
  uint8_t d54_upper;                   /*   0..7 */
  uint8_t d54_lower;                   /*   0..7 */
  LinkinitRateOptions rate_options[3]; /* rate index 1, 2, 3 */
} LinkinitLinkOptions;

typedef struct LINKINIT_PACKED LinkinitAgentOptions {
  LinkinitLinkOptions link_options[2];
  uint8_t port_b_enable; /* sockets: port B in use ... */
  uint8_t port_b_link;   /*   ... following link 0 or 1 */
  uint8_t port_a_enable; /* sockets: port A in use ... */
  uint8_t port_a_link;   /*   ... following link 0 or 1 */
  uint8_t reserved_ac[4];
  uint8_t rev16_settings; /* hubs of revision 0x10: the revision's link and hub settings */
} LinkinitAgentOptions;

typedef struct LINKINIT_PACKED LinkinitLinkRecord {
  uint32_t signature;
  uint8_t bus;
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
  uint8_t active;
  uint8_t trained;
  uint8_t cap_code;
  uint8_t index;
  uint32_t owner; /* LinkinitAgentRecord */
  uint32_t peer;  /* LinkinitLinkRecord at the far end, 0 when none is known */
  uint32_t peer_word;
  uint32_t peer_word2;
  uint8_t peer_bytes[8];
  uint8_t reserved_2b[16];
  uint8_t cur_rate_code;
  uint8_t aux_rate_code;
  uint8_t min_rate_code;
  uint8_t max_rate_code;
  uint8_t status_b5;
  uint8_t status_b4;
  uint16_t phy_status;
  uint8_t marked;
} LinkinitLinkRecord;

typedef struct LINKINIT_PACKED LinkinitAgentRecord {
  uint32_t signature;
  uint16_t device_id;
  uint8_t revision;
  uint8_t bus;
  uint8_t index;
  uint8_t present;
  uint8_t is_local;
  uint8_t link_count;
  uint8_t node_id;
  uint8_t reserved_0d;
  uint32_t context; /* LinkinitLinkContext */
  LinkinitLinkRecord links[2];
} LinkinitAgentRecord;

typedef struct LINKINIT_PACKED LinkinitLinkContext {
  LinkinitAgentRecord agents[4]; /* socket 0, socket 1, I/O hub 0, I/O hub 1 */
  uint8_t single_socket_mode;
  uint8_t link_profile;
  uint8_t selected_rate;
  uint32_t ecam_base;
  uint32_t host; /* LinkinitHostBlock */
} LinkinitLinkContext;

typedef struct LINKINIT_PACKED LinkinitHostBlock {
  uint32_t ecam_base;            /* the 256 MiB configuration window, a multiple of 256 MiB */
  uint8_t top_bus;               /* socket 0's bus; socket 1 is on the bus below */
  uint8_t topology_mode;         /* 1 or 2: the single-hub settings */
  uint8_t link_tuning_mode;      /* 0: no rate decision or link programming; 1: also the ports' link parameters */
  uint8_t requested_rate;        /* rate index 1..3; 0 or 32 follow the hubs; 6 leave the rate alone */
  uint8_t hub_rate_from_request; /* hub 0 before revision 0x10: take the hubs' rate as requested */
  uint8_t early_rev_targets;     /* early hubs' target layout; the module may clear it */
  uint8_t hub_link_masks_on;     /* set (not 0) or clear the hub link masks A and B */
  uint8_t run_flags;             /* LINKINIT_RUN_STOP_AFTER_*: stop after a phase */
  uint8_t alloc_profile;         /* the allocation triple: 1, 2 (3, 4 for the paired family) */
  uint8_t hub_e0_extra;          /* block E 0xE0 bits 1 and 5, and the remote target layout */
  uint8_t inactive_hub_links_on; /* program hub links in use but not active with the fixed set */
  uint8_t link_profile;          /* 2: the trim profile for socket family 0x2C40 revision 4 */
  uint8_t hub_fe4_select;        /* not 0: clear 0xFE4 bit 23 on hub links of revision 0x13 on */
  uint8_t reserved_011[4];
  LinkinitAgentOptions agent_options[4]; /* socket 0, socket 1, I/O hub 0, I/O hub 1 */
  uint8_t post_port_override;            /* not 0: post codes go to post_port, not 0x80 */
  uint16_t post_port;                    /* the post codes' I/O port with post_port_override */
  uint8_t reserved_2dc[64];
  LinkinitLinkContext context;
  uint32_t result_flags; /* LINKINIT_OUTCOME_* bits the call ORs in */
  uint8_t reset_kind;    /* LINKINIT_RESET_*: the reset before the next call */
  uint8_t reserved_594[4];
  uint8_t rate_result; /* with reset_kind 2: the rate index every hub's rate field takes */
  uint8_t rate_index;  /* after a complete call: the links' rate index */
} LinkinitHostBlock;

LINKINIT_STATIC_ASSERT(sizeof(LinkinitParamPair) == 2, "LinkinitParamPair");

LINKINIT_STATIC_ASSERT(offsetof(LinkinitRateOptions, window_enable) == 0x00, "LinkinitRateOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitRateOptions, window_value) == 0x01, "LinkinitRateOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitRateOptions, param_x) == 0x05, "LinkinitRateOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitRateOptions, param_y) == 0x0B, "LinkinitRateOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitRateOptions, param_z) == 0x11, "LinkinitRateOptions");
LINKINIT_STATIC_ASSERT(sizeof(LinkinitRateOptions) == 23, "LinkinitRateOptions");

LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, link_ctl_option) == 0x00, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, reg5c_bit0_override) == 0x01, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, reg5c_bit0_value) == 0x02, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, reg5c_bit1_override) == 0x03, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, reg5c_bit1_value) == 0x04, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, feature1_param_enable) == 0x05, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, feature1_param_hi) == 0x06, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, feature1_param_lo) == 0x07, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, feature1_enable) == 0x08, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, feature2_enable) == 0x09, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, group_bypass) == 0x0A, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, group_mode) == 0x0B, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, d54_override) == 0x0C, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, d54_upper) == 0x0D, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, d54_lower) == 0x0E, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, rate_options) == 0x0F, "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, rate_options) + 1 * sizeof(LinkinitRateOptions) == 0x26,
                       "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkOptions, rate_options) + 2 * sizeof(LinkinitRateOptions) == 0x3D,
                       "LinkinitLinkOptions");
LINKINIT_STATIC_ASSERT(sizeof(LinkinitLinkOptions) == 84, "LinkinitLinkOptions");

LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentOptions, link_options) == 0x00, "LinkinitAgentOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentOptions, port_b_enable) == 0xA8, "LinkinitAgentOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentOptions, port_b_link) == 0xA9, "LinkinitAgentOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentOptions, port_a_enable) == 0xAA, "LinkinitAgentOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentOptions, port_a_link) == 0xAB, "LinkinitAgentOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentOptions, reserved_ac) == 0xAC, "LinkinitAgentOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentOptions, rev16_settings) == 0xB0, "LinkinitAgentOptions");
LINKINIT_STATIC_ASSERT(sizeof(LinkinitAgentOptions) == 177, "LinkinitAgentOptions");

LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, signature) == 0x00, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, bus) == 0x04, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, dev_a) == 0x05, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, dev_b) == 0x06, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, dev_c) == 0x07, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, dev_d) == 0x08, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, dev_e) == 0x09, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, func_a) == 0x0A, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, func_b) == 0x0B, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, func_c) == 0x0C, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, func_d) == 0x0D, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, func_e) == 0x0E, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, active) == 0x0F, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, trained) == 0x10, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, cap_code) == 0x11, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, index) == 0x12, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, owner) == 0x13, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, peer) == 0x17, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, peer_word) == 0x1B, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, peer_word2) == 0x1F, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, peer_bytes) == 0x23, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, reserved_2b) == 0x2B, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, cur_rate_code) == 0x3B, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, aux_rate_code) == 0x3C, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, min_rate_code) == 0x3D, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, max_rate_code) == 0x3E, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, status_b5) == 0x3F, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, status_b4) == 0x40, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, phy_status) == 0x41, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkRecord, marked) == 0x43, "LinkinitLinkRecord");
LINKINIT_STATIC_ASSERT(sizeof(LinkinitLinkRecord) == 68, "LinkinitLinkRecord");

LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, signature) == 0x00, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, device_id) == 0x04, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, revision) == 0x06, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, bus) == 0x07, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, index) == 0x08, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, present) == 0x09, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, is_local) == 0x0A, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, link_count) == 0x0B, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, node_id) == 0x0C, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, reserved_0d) == 0x0D, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, context) == 0x0E, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitAgentRecord, links) == 0x12, "LinkinitAgentRecord");
LINKINIT_STATIC_ASSERT(sizeof(LinkinitAgentRecord) == 154, "LinkinitAgentRecord");

LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkContext, agents) + 2 * sizeof(LinkinitAgentRecord) == 0x134,
                       "LinkinitLinkContext");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkContext, agents) == 0x000, "LinkinitLinkContext");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkContext, single_socket_mode) == 0x268, "LinkinitLinkContext");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkContext, link_profile) == 0x269, "LinkinitLinkContext");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkContext, selected_rate) == 0x26A, "LinkinitLinkContext");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkContext, ecam_base) == 0x26B, "LinkinitLinkContext");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitLinkContext, host) == 0x26F, "LinkinitLinkContext");
LINKINIT_STATIC_ASSERT(sizeof(LinkinitLinkContext) == 627, "LinkinitLinkContext");

LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, ecam_base) == 0x000, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, top_bus) == 0x004, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, topology_mode) == 0x005, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, link_tuning_mode) == 0x006, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, requested_rate) == 0x007, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, hub_rate_from_request) == 0x008, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, early_rev_targets) == 0x009, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, hub_link_masks_on) == 0x00A, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, run_flags) == 0x00B, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, alloc_profile) == 0x00C, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, hub_e0_extra) == 0x00D, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, inactive_hub_links_on) == 0x00E, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, link_profile) == 0x00F, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, hub_fe4_select) == 0x010, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, reserved_011) == 0x011, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, agent_options) == 0x015, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, agent_options) + 1 * sizeof(LinkinitAgentOptions) == 0x0C6,
                       "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, agent_options) + 2 * sizeof(LinkinitAgentOptions) == 0x177,
                       "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, agent_options) + 3 * sizeof(LinkinitAgentOptions) == 0x228,
                       "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, post_port_override) == 0x2D9, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, post_port) == 0x2DA, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, reserved_2dc) == 0x2DC, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, context) == 0x31C, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, result_flags) == 0x58F, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, reset_kind) == 0x593, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, reserved_594) == 0x594, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, rate_result) == 0x598, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(offsetof(LinkinitHostBlock, rate_index) == 0x599, "LinkinitHostBlock");
LINKINIT_STATIC_ASSERT(sizeof(LinkinitHostBlock) == 0x59A, "LinkinitHostBlock");

/* The block's size: the output area ends at 0x599. */
#define LINKINIT_HOST_BLOCK_SIZE 0x59A

/* Agent numbers: positions in LinkinitHostBlock.agent_options and
 * LinkinitLinkContext.agents. */
#define LINKINIT_SOCKET0 0
#define LINKINIT_SOCKET1 1
#define LINKINIT_HUB0 2
#define LINKINIT_HUB1 3

/* Signatures of the working records inside the context. */
#define LINKINIT_AGENT_SIGNATURE 0xCCCCCCCCu
#define LINKINIT_LINK_SIGNATURE 0xDDDDDDDDu

/* run_flags bits. */
#define LINKINIT_RUN_STOP_AFTER_POST_RESET 0x01
#define LINKINIT_RUN_STOP_AFTER_PRE_RESET 0x02

/* How a call that returned ended. The post-reset and complete exits are the
 * last byte on the post port and bits 24..31 of the progress scratch register
 * (bus 0, device 20, function 1, offset 0x9C); the pre-reset exits send no
 * byte and appear only in that register's status byte 2 (bits 16..23). */
#define LINKINIT_EXIT_COMPLETE 0xEA      /* every phase ran; rate_index is valid */
#define LINKINIT_EXIT_RESET_PENDING 0xE9 /* settings programmed: reset as reset_kind says, call again */
#define LINKINIT_EXIT_RUN_FLAG0 0xEC     /* stopped after the post-reset phase on run_flags bit 0 */
#define LINKINIT_EXIT_RATE_CHANGE 0xE8   /* status byte 2: the link rate must change (reset_kind 2) */
#define LINKINIT_EXIT_RUN_FLAG1 0xEB     /* status byte 2: stopped after the pre-reset phase on run_flags bit 1 */

/* Fatal halts: the module records (major, minor) in the fatal history register
 * (bus 0, device 20, function 1, offset 0xA0, the latest pair in bits 31..16),
 * writes the major code to the post port and stops in an endless loop. */
#define LINKINIT_FATAL_STRAP 0xE0                /* the strap topology: */
#define LINKINIT_FATAL_STRAP_SOCKET_MISSING 0x00 /*   a socket it needs is absent */
#define LINKINIT_FATAL_DISCOVERY 0xE1            /* link discovery: */
#define LINKINIT_FATAL_SOCKET_LINK_MISSING 0x02  /*   a present socket's link is missing */
#define LINKINIT_FATAL_HUB_LINK_MISSING 0x03     /*   a present hub's link is missing */
#define LINKINIT_FATAL_NODE_UNMATCHED 0x04       /*   a peer report names no known node */
#define LINKINIT_FATAL_NODE_ID_UNFORMED 0x05     /*   a node id could not be formed */
#define LINKINIT_FATAL_HUB_PEER 0xE3             /* hub peers: */
#define LINKINIT_FATAL_HUB1_PEER_MISSING 0x04    /*   I/O hub 1 has no peer */

/* result_flags bits; the module only ever ORs them in. */
#define LINKINIT_OUTCOME_COMPLETE 0x001u
#define LINKINIT_OUTCOME_RESET_REQUESTED 0x002u
#define LINKINIT_OUTCOME_RESET_REQUESTED2 0x004u
#define LINKINIT_OUTCOME_ALL_LINKS_UP 0x010u
#define LINKINIT_OUTCOME_HUB_LINK_PARAMS 0x020u
#define LINKINIT_OUTCOME_FEATURES 0x040u
#define LINKINIT_OUTCOME_LINK_PARAMS 0x080u
#define LINKINIT_OUTCOME_RATE_CHANGE 0x100u
#define LINKINIT_OUTCOME_LINK_REGISTER 0x200u

/* reset_kind: the platform reset the caller performs before the next call. */
#define LINKINIT_RESET_NONE 0
#define LINKINIT_RESET_SETTINGS 1 /* settings programmed for the next reset take effect */
#define LINKINIT_RESET_RATE 2     /* first set every hub's rate field to rate_result, then reset */

/* rate_result and rate_index: 1, 2, 3 for rate codes 18, 22, 24. */
#define LINKINIT_RATE_INDEX_NONE 255

/* The entry point: cdecl, the block's physical address as its one argument
 * on the stack; returns nothing the caller may rely on. It may also not
 * return at all (the fatal loop, or hlt after resetting the platform). */
#if defined(__i386__)
/* The stack convention whatever -mregparm the caller builds with. */
#define LINKINIT_CDECL __attribute__((regparm(0)))
#else
#define LINKINIT_CDECL
#endif
LINKINIT_CDECL void run_link_init(uint32_t host_block);

#ifdef __cplusplus
}
#endif

#endif /* LINKINIT_H */
