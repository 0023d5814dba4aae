// Which events of a trace to show, and where to stop: the options --only,
// --device, --reg, --stop-at-post and --stop-at-fatal of trace, boot and
// replay.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/engine/trace.h"
#include "sim/names/regmap.h"
#include "tools/linkinit/json.h"

namespace tool {

// BB:DD.F with `*` for any bus, device or function.
struct DevicePattern {
  int bus = -1, dev = -1, fn = -1;  // -1: any
  bool matches(sim::Bdf bdf) const;
};

struct TraceFilter {
  std::vector<std::string> only;  // rd, wr, out, msr, cpuid, mrd
  std::vector<std::string> devices, regs;
  std::string stop_at_post;  // two hex digits
  bool stop_at_fatal = false;
  // --annotate: each configuration access followed by its register's owner,
  // name and fields, placed on the agents by `buses` (the command sets them).
  bool annotate = false;
  sim::regmap::Buses buses;

  // Any of --only, --device, --reg: lines then carry their call and sequence number.
  bool selects() const { return !only.empty() || !devices.empty() || !regs.empty(); }
  bool stops() const { return !stop_at_post.empty() || stop_at_fatal; }
  // Whether an event matches. The last event of a trace, where the call
  // ended or the stop is, is shown whether it matches or not.
  bool keep(const sim::Event& e) const;
  // The position of the event the run stops at, if any: the post port write
  // of the byte asked for, or of a fatal major code.
  std::optional<size_t> stop_in(const std::vector<sim::Event>& events) const;
  // What the stop was, for messages: "post code a4", "fatal code e1".
  std::string stop_words(const sim::Event& e) const;
};

// Adds the five options and --annotate, each checked as the command line is read.
void add_trace_filter_options(CLI::App* cmd, TraceFilter& f);

// The events of one call as the filter shows them: canonical lines, or with
// `call N seq M: ` before each when it selects.
void print_events(std::ostream& os, unsigned call, const std::vector<sim::Event>& events, const TraceFilter& f);

// The same as JSON events; each keeps its sequence number within the call.
Json events_json(unsigned call, const std::vector<sim::Event>& events, const TraceFilter& f);

}  // namespace tool
