#include "sim/input/host_fields.h"

#include "core/records.h"

namespace sim {

using namespace linkinit;

namespace {

constexpr FieldDesc kHost[] = {
    SIM_FIELD(HostBlock, ecam_base),          SIM_FIELD(HostBlock, top_bus),
    SIM_FIELD(HostBlock, topology_mode),      SIM_FIELD(HostBlock, link_tuning_mode),
    SIM_FIELD(HostBlock, requested_rate),     SIM_FIELD(HostBlock, hub_rate_from_request),
    SIM_FIELD(HostBlock, early_rev_targets),  SIM_FIELD(HostBlock, hub_link_masks_on),
    SIM_FIELD(HostBlock, run_flags),          SIM_FIELD(HostBlock, alloc_profile),
    SIM_FIELD(HostBlock, hub_e0_extra),       SIM_FIELD(HostBlock, inactive_hub_links_on),
    SIM_FIELD(HostBlock, link_profile),       SIM_FIELD(HostBlock, hub_fe4_select),
    SIM_FIELD(HostBlock, post_port_override), SIM_FIELD(HostBlock, post_port),
    SIM_FIELD(HostBlock, result_flags),       SIM_FIELD(HostBlock, reset_kind),
    SIM_FIELD(HostBlock, rate_result),        SIM_FIELD(HostBlock, rate_index),
};

constexpr FieldDesc kAgent[] = {
    SIM_FIELD(AgentOptions, port_b_enable),  SIM_FIELD(AgentOptions, port_b_link),
    SIM_FIELD(AgentOptions, port_a_enable),  SIM_FIELD(AgentOptions, port_a_link),
    SIM_FIELD(AgentOptions, rev16_settings),
};

constexpr FieldDesc kLink[] = {
    SIM_FIELD(LinkOptions, link_ctl_option),   SIM_FIELD(LinkOptions, reg5c_bit0_override),
    SIM_FIELD(LinkOptions, reg5c_bit0_value),  SIM_FIELD(LinkOptions, reg5c_bit1_override),
    SIM_FIELD(LinkOptions, reg5c_bit1_value),  SIM_FIELD(LinkOptions, feature1_param_enable),
    SIM_FIELD(LinkOptions, feature1_param_hi), SIM_FIELD(LinkOptions, feature1_param_lo),
    SIM_FIELD(LinkOptions, feature1_enable),   SIM_FIELD(LinkOptions, feature2_enable),
    SIM_FIELD(LinkOptions, group_bypass),      SIM_FIELD(LinkOptions, group_mode),
    SIM_FIELD(LinkOptions, d54_override),      SIM_FIELD(LinkOptions, d54_upper),
    SIM_FIELD(LinkOptions, d54_lower),
};

constexpr FieldDesc kRate[] = {
    SIM_FIELD(RateOptions, window_enable),
    SIM_FIELD(RateOptions, window_value),
};

}  // namespace

std::span<const FieldDesc> host_fields() { return kHost; }
std::span<const FieldDesc> agent_fields() { return kAgent; }
std::span<const FieldDesc> link_fields() { return kLink; }
std::span<const FieldDesc> rate_fields() { return kRate; }

const FieldDesc* find_field(std::span<const FieldDesc> fields, std::string_view name) {
  for (const FieldDesc& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

uint64_t get_field(const uint8_t* record, const FieldDesc& f) {
  uint64_t v = 0;
  for (unsigned i = 0; i < f.width; ++i) v |= uint64_t(record[f.offset + i]) << (8 * i);
  return v;
}

void set_field(uint8_t* record, const FieldDesc& f, uint64_t value) {
  for (unsigned i = 0; i < f.width; ++i) record[f.offset + i] = uint8_t(value >> (8 * i));
}

}  // namespace sim
