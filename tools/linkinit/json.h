// The JSON of --json: one document on standard output per command, each
// carrying the schema version, the tool version and the firmware image's
// SHA-256. docs/json.md describes every field; docs/linkinit.schema.json is
// the schema a test checks every command's output against.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "sim/base/hex.h"
#include "sim/engine/native.h"
#include "sim/engine/trace.h"
#include "sim/report/topology.h"

namespace tool {

// Key order as written, so documents read in the documented order.
using Json = nlohmann::ordered_json;

// Raised when a field changes meaning or goes away; new fields keep it.
constexpr int kJsonSchemaVersion = 1;

// schema_version, command, tool {name, version, git}, image {path, sha256}.
Json json_document(const std::string& command);

// The warnings a command printed on standard error, for its document: each
// as print_warnings wrote it, without the "linkinit: warning: " prefix.
Json warnings_json(const std::vector<std::string>& warnings);
// {"value": "0xea", "name": "complete"}; name is null for a value without one.
Json named_code(uint64_t value, int digits, const std::string& name);

struct FlagName {
  uint32_t mask;
  const char* name;
};
// {"value": "0x00000011", "set": [{"mask": "0x00000001", "name": "..."}...]}:
// the named masks with a bit set in value, then any bits no name covers.
Json flag_bits(uint32_t value, int digits, std::span<const FlagName> names);

// One hardware event: call, seq (from 0 within the call), op and the fields
// of that op, and the canonical trace line as text.
Json json_event(unsigned call, size_t seq, const sim::Event& e);

// How a call ended, as one word: ret, hlt, spin, fault, limit, running.
const char* stop_key(sim::Stop stop);
// The events of one call, in order.
Json trace_json(unsigned call, const std::vector<sim::Event>& events);
// A byte seen on the post port, with the progress code or fatal major code it is.
Json post_code_json(uint8_t value);
// number, stop, fault (null unless the call did not end), the post port
// bytes, the hardware accesses, and the events when with_trace.
Json call_json(unsigned number, const sim::CallResult& r, bool with_trace);
// The agents and links of a topology as discovery left them.
Json topology_json(const sim::Topology& t);

// The document of a failure under --json: the header and
// {"error": {"message", "exit_status"}}.
Json json_error(const std::string& command, const std::string& message, int exit_status);

// True when the subcommand that was read takes --json and was given it; also
// after the command line failed to parse, for an error document.
bool json_asked(const CLI::App& app);

void print_json(std::ostream& os, const Json& doc);
// The document as text: a string that is not UTF-8 (a file name) has its
// bad bytes replaced, as every document and record of the command does.
std::string json_text(const Json& doc, int indent);

}  // namespace tool
