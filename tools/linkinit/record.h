// A boot as data: the scenario with every default resolved, each call's
// trace and the final configuration space. `boot --record` writes it as JSON
// and `diff` compares two of them, recorded or run from scenarios.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/input/scenario.h"
#include "sim/names/regmap.h"
#include "sim/run/caller.h"
#include "tools/linkinit/json.h"

namespace tool {

struct RunRecord {
  std::string source;                                // the scenario or record file
  std::vector<std::vector<sim::Event>> calls;        // each call's trace
  std::map<sim::Bdf, std::vector<uint32_t>> config;  // every function at the end: its 1024 dwords
  sim::regmap::Buses buses;                          // which agent sits on which bus, to name registers
};

// The boot the caller made, with the configuration space it left.
RunRecord record_of(const std::string& source, const sim::Scenario& s, const sim::BootReport& r, sim::Caller& caller);

// The resolved scenario: the HostBlock's fields by name, the processor's
// answers, the platform description with its defaults, the dwords [regs] gave.
Json scenario_json(const sim::Scenario& s);

// The record document: the header, route, scenario, the boot's end, calls
// (as boot --json --trace prints them) and the final configuration space.
Json record_json(const RunRecord& rec, const sim::Scenario& s, const std::string& route, Json boot_calls,
                 const std::string& end, const std::string& why);

// A record read back; throws std::runtime_error naming the file and the key
// that is missing or malformed.
RunRecord record_from_json(const std::string& text, const std::string& path);

}  // namespace tool
