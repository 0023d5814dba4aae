// The HostBlock's option and output fields by name, as scenario files and
// reports spell them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

struct FieldDesc {
  std::string_view name;
  uint16_t offset;  // within its record
  uint8_t width;    // bytes
};

// The descriptor of a record's field, named as the record spells it.
#define SIM_FIELD(T, name) \
  ::sim::FieldDesc { #name, uint16_t(offsetof(T, name)), uint8_t(sizeof(T::name)) }

std::span<const FieldDesc> host_fields();   // HostBlock options and output area
std::span<const FieldDesc> agent_fields();  // AgentOptions, without its links
std::span<const FieldDesc> link_fields();   // LinkOptions, without its rate blocks
std::span<const FieldDesc> rate_fields();   // RateOptions scalars; param_* are pair lists

const FieldDesc* find_field(std::span<const FieldDesc> fields, std::string_view name);

uint64_t get_field(const uint8_t* record, const FieldDesc& f);
void set_field(uint8_t* record, const FieldDesc& f, uint64_t value);

}  // namespace sim
