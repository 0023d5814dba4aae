/*
 * Sets up the simulated platform for the link rate tests and turns a finished call's log into
 * short values to compare. The register text built here has to match the log's own format exactly,
 * or searches find nothing.
 */
#include "tests/linkrate/rig.h"

#include <cstdio>

#include "context/context.h"

using namespace linkinit;

namespace rig {

namespace {

// Takes one byte of each progress write and merges neighbouring repeats, so writes that change
// another byte add no step. A value that returns later is kept: 1, 1, 2, 1 becomes 1, 2, 1.
std::vector<uint8_t> byte_path(const sim::CallResult& r, unsigned shift) {
  std::vector<uint8_t> out;
  for (uint32_t v : fixture::progress_writes(r)) {
    const uint8_t b = uint8_t(v >> shift);
    if (out.empty() || out.back() != b) out.push_back(b);
  }
  return out;
}

}  // namespace

void define_functions(fixture::Platform& p) {
  p.function(0, 20, 1);
  for (uint8_t bus : kSocketBus) {
    for (unsigned fn : {0u, 1u, 4u, 5u}) p.function(bus, 2, fn);
    p.function(bus, 0, 0);
  }
  for (uint8_t bus : kHubBus) {
    p.function(bus, 13, 0).function(bus, 13, 1).function(bus, 20, 2);
    p.function(bus, 16, 0).function(bus, 17, 0).function(bus, 16, 1).function(bus, 17, 1);
  }
}

void full_platform(LinkContext* c, uint8_t hub_revision) {
  topology::Shape s;
  s.hub_bus[0] = kHubBus[0], s.hub_bus[1] = kHubBus[1];
  s.socket_id = kSocketDevice;
  s.hub_revision = hub_revision;
  topology::full_platform(c, s);
}

std::string at(unsigned bus, unsigned dev, unsigned fn, unsigned off) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02x:%02x.%x+%03x", bus, dev, fn, off);
  return buf;
}

std::vector<uint8_t> status2_path(const sim::CallResult& r) { return byte_path(r, 16); }
std::vector<uint8_t> status0_path(const sim::CallResult& r) { return byte_path(r, 0); }

// The spaces on both sides demand the whole address and offset.
std::vector<std::string> accesses_to(const sim::CallResult& r, const std::string& reg) {
  std::vector<std::string> out;
  for (std::string& l : fixture::lines(r))
    if (l.find(" " + reg + " ") != std::string::npos) out.push_back(std::move(l));
  return out;
}

}  // namespace rig
