// A serial console's capture of the debug image: the trace lines among
// whatever else the console showed. A line is an event when, less carriage
// returns, surrounding white space, bytes that are no text (line noise as the
// board powers up) and a leading "[...]" time stamp, it is a trace line; every
// other line is the console's own output and is skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/trace.h"

namespace sim {

struct CapturedEvent {
  size_t line;  // from 1
  Event event;
};

struct Capture {
  std::vector<CapturedEvent> events;
  size_t lines = 0;  // in the file
  size_t other = 0;  // lines that are not events
  // The events split into calls: each ends after a ret, hlt or spin; the
  // last may be cut short.
  std::vector<std::vector<CapturedEvent>> calls() const;
};

// One trace line in its exact canonical form, or false.
bool parse_event(std::string_view line, Event& out);

// Throws InputError naming path and line for a line that starts like a
// trace line but is not one (a dropped or garbled character), and for a
// capture with no event at all. A last line without its newline that is no
// event is where the capture was stopped, not an error.
Capture parse_capture(std::string_view text, const std::string& path);

}  // namespace sim
