/*
 * Describes the members of the option records by name, offset and size, so that code holding only
 * raw bytes and a field name can read and write them. A caller picks the table for its record,
 * finds the entry with find_field and passes it to get_field or set_field. The entry must come
 * from the table of the same record type, since the accessors see nothing but bytes.
 */
#include "host_fields.h"

#include "core/records.h"

namespace sim {

using namespace linkinit;

// The text name is the member's own spelling, so renaming a member also changes the name that
// find_field accepts. Offset and size follow the record's layout without further edits.
#define FIELD(T, name) \
  FieldDesc { #name, uint16_t(offsetof(T, name)), uint8_t(sizeof(T::name)) }

namespace {

// A member is reachable by name only if it is listed here; adding one to the record alone does not
// expose it.
constexpr FieldDesc kHost[] = {
    FIELD(HostBlock, ecam_base),         FIELD(HostBlock, top_bus),           FIELD(HostBlock, topology_mode),
    FIELD(HostBlock, link_tuning_mode),  FIELD(HostBlock, requested_rate),    FIELD(HostBlock, hub_rate_from_request),
    FIELD(HostBlock, early_rev_targets), FIELD(HostBlock, hub_link_masks_on), FIELD(HostBlock, run_flags),
    FIELD(HostBlock, alloc_profile),     FIELD(HostBlock, hub_e0_extra),      FIELD(HostBlock, inactive_hub_links_on),
    FIELD(HostBlock, link_profile),      FIELD(HostBlock, hub_fe4_select),    FIELD(HostBlock, post_port_override),
    FIELD(HostBlock, post_port),         FIELD(HostBlock, result_flags),      FIELD(HostBlock, reset_kind),
    FIELD(HostBlock, rate_result),       FIELD(HostBlock, rate_index),
};

constexpr FieldDesc kAgent[] = {
    FIELD(AgentOptions, port_b_enable), FIELD(AgentOptions, port_b_link),    FIELD(AgentOptions, port_a_enable),
    FIELD(AgentOptions, port_a_link),   FIELD(AgentOptions, rev16_settings),
};

constexpr FieldDesc kLink[] = {
    FIELD(LinkOptions, link_ctl_option),   FIELD(LinkOptions, reg5c_bit0_override),
    FIELD(LinkOptions, reg5c_bit0_value),  FIELD(LinkOptions, reg5c_bit1_override),
    FIELD(LinkOptions, reg5c_bit1_value),  FIELD(LinkOptions, feature1_param_enable),
    FIELD(LinkOptions, feature1_param_hi), FIELD(LinkOptions, feature1_param_lo),
    FIELD(LinkOptions, feature1_enable),   FIELD(LinkOptions, feature2_enable),
    FIELD(LinkOptions, group_bypass),      FIELD(LinkOptions, group_mode),
    FIELD(LinkOptions, d54_override),      FIELD(LinkOptions, d54_upper),
    FIELD(LinkOptions, d54_lower),
};

constexpr FieldDesc kRate[] = {
    FIELD(RateOptions, window_enable),
    FIELD(RateOptions, window_value),
};

#undef FIELD

}  // namespace

// The spans refer to constant tables with static storage, so they and pointers into them stay
// valid for the whole program.
std::span<const FieldDesc> host_fields() { return kHost; }
std::span<const FieldDesc> agent_fields() { return kAgent; }
std::span<const FieldDesc> link_fields() { return kLink; }
std::span<const FieldDesc> rate_fields() { return kRate; }

// Compares exact names in table order and returns a pointer into the caller's table, or null for
// an unknown name.
const FieldDesc* find_field(std::span<const FieldDesc> fields, std::string_view name) {
  for (const FieldDesc& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Reads byte by byte, low byte first, so the record needs no alignment: bytes 34 12 in a two-byte
// field give 0x1234.
uint64_t get_field(const uint8_t* record, const FieldDesc& f) {
  uint64_t v = 0;
  for (unsigned i = 0; i < f.width; ++i) v |= uint64_t(record[f.offset + i]) << (8 * i);
  return v;
}

// Value bits above the field's width are dropped: 0x1FF written to a one-byte field stores 0xFF.
void set_field(uint8_t* record, const FieldDesc& f, uint64_t value) {
  for (unsigned i = 0; i < f.width; ++i) record[f.offset + i] = uint8_t(value >> (8 * i));
}

}  // namespace sim
