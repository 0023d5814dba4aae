// The post-reset link phase: feature negotiation, hub link settings,
// topology tuning, hub link masks and the per-hub steps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "context/context.h"
#include "core/records.h"

namespace linkinit {

// Values for the I/O hub link group registers (block B 0x80..0x8E), filled
// from a link's group_mode and zeroed before use.
struct LI_PACKED LinkGroupParams {
  uint8_t update_84;
  uint8_t profile;
  uint8_t write_80;
  uint8_t value_80;
  uint8_t write_81;
  uint8_t value_81;  // low nibble only
  uint8_t write_85;
  uint8_t value_85;
  uint8_t write_82;
  uint16_t value_82;
  uint8_t write_8e;
  uint16_t value_8e;
};

static_assert(offsetof(LinkGroupParams, update_84) == 0, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, profile) == 1, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, write_80) == 2, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, value_80) == 3, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, write_81) == 4, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, value_81) == 5, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, write_85) == 6, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, value_85) == 7, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, write_82) == 8, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, value_82) == 9, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, write_8e) == 11, "LinkGroupParams");
static_assert(offsetof(LinkGroupParams, value_8e) == 12, "LinkGroupParams");
static_assert(sizeof(LinkGroupParams) == 14, "LinkGroupParams");

// Field values of the hub link parameter register (block B 0xF8). Byte 0 is
// unused; fields[] hold the fields at bits 24, 20, 16, 12, 28, 8 and 0.
struct LI_PACKED LinkParamValues {
  uint8_t unused;
  uint8_t fields[7];
};
static_assert(sizeof(LinkParamValues) == 8, "LinkParamValues");

// topology_mode 1 and 2 ask for the single-hub settings.
inline bool single_hub_topology(const LinkContext* c) {
  const uint8_t mode = host_of(c)->topology_mode;
  return mode == 1 || mode == 2;
}

// Driver, run under progress code 0xAA.
void configure_after_reset(LinkContext* c);

// Link feature negotiation between the two ends of every active link.
bool negotiate_link_features(LinkContext* c);
uint8_t read_link_capabilities(const LinkContext* c, uint8_t bus, uint8_t dev, uint8_t fn);
// Per-end operations; true when they wrote a register.
bool enable_feature1(const LinkContext* c, LinkRecord* l, const LinkOptions* o);
bool disable_feature1(const LinkContext* c, LinkRecord* l);
bool disable_feature2(const LinkContext* c, LinkRecord* l);
void program_link_group(const LinkContext* c, const LinkOptions* o, LinkRecord* l);
void write_link_group(const LinkContext* c, LinkRecord* l, const LinkGroupParams* p);

// I/O hub link settings around the negotiation.
bool hub_link_params_match(LinkContext* c);
bool link_params_differ(const LinkContext* c, const AgentRecord* hub, const LinkParamValues* expected, unsigned link);
void program_hub_link_params(LinkContext* c);
void program_default_link_params(LinkContext* c);
void write_link_params(const LinkContext* c, const AgentRecord* hub, const LinkParamValues* values, unsigned link);
bool update_hub_fe4(LinkContext* c);
void set_hub1_peer_link_bit(LinkContext* c);
void apply_rev16_settings(LinkContext* c);
void apply_hub_link_constants(LinkContext* c);
void apply_rev19_f8c_bit(LinkContext* c);

// Socket and hub tuning by topology, after the post-reset exits.
void tune_for_topology(LinkContext* c);
void apply_single_hub_tuning(AgentRecord* hub0, LinkContext* c);
void apply_default_tuning(LinkContext* c);

// Hub link masks before the pre-reset phase, and the per-hub steps.
void configure_hub_link_masks(LinkContext* c, AgentRecord* hub);
void set_fe4_bit22(const LinkContext* c, LinkRecord* l);
void adjust_link_mask_a(const AgentRecord* hub, uint32_t* mask);
void adjust_link_mask_b(const AgentRecord* hub, uint32_t* mask, unsigned link);
void clear_hub_reg80_bits(AgentRecord* hub);
void clear_hub_30e_bit4(AgentRecord* hub);
void program_hub_node_mask(LinkContext* c, AgentRecord* hub);
void clear_rev19_hub_bits(LinkContext* c);
void update_hub_e0(LinkContext* c);

}  // namespace linkinit
