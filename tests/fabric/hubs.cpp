/*
 * Builds the one-hub and two-hub contexts for the fabric tests, defines the PCI functions they
 * touch, and turns a finished run's trace into values a test can compare. Functions are defined
 * before the phase runs, and the trace readers work on its result afterwards.
 */
#include "tests/fabric/hubs.h"

#include <cstdio>

using namespace linkinit;

namespace hubs {

// Sockets 1 (running the module) and 2, hubs 3 and 4.
topology::Shape shape(uint8_t revision, uint8_t hub1_node) {
  topology::Shape s;
  s.hub_revision = revision;
  s.socket_node[0] = 1, s.socket_node[1] = 2;
  s.hub_node[0] = 3, s.hub_node[1] = hub1_node;
  s.socket0_local = true;
  return s;
}

void two_hubs(LinkContext* c, uint8_t revision) { topology::two_hubs(c, shape(revision, 4)); }

void one_hub(LinkContext* c, uint8_t revision) { topology::one_hub(c, shape(revision, 0)); }

void define_functions(fixture::Platform& p) {
  for (uint8_t bus : kSocketBus) {
    p.function(bus, 0, 0);
    for (unsigned fn : {0, 1, 4, 5}) p.function(bus, 2, fn);
  }
  for (uint8_t bus : kHubBus) {
    for (unsigned fn : {0, 1, 7}) p.function(bus, 13, fn);
    for (unsigned dev : {16, 17})
      for (unsigned fn : {0, 1}) p.function(bus, dev, fn);
    p.function(bus, 22, 0);
  }
  // Device 20 prints as 14 in hex, so this is the 00:14.1 that accesses() filters out.
  p.function(0, 20, 1);  // progress scratch register
}

std::string reg(unsigned bus, unsigned dev, unsigned fn, unsigned off) {
  char s[16];
  // All fields print in hex, so reg(0, 16, 1, 0x8C) gives "00:10.1+08c".
  std::snprintf(s, sizeof s, "%02x:%02x.%x+%03x", bus, dev, fn, off);
  return s;
}

std::vector<std::string> accesses(const sim::CallResult& r) {
  std::vector<std::string> out;
  for (std::string& l : fixture::lines(r))
    if (l.find("00:14.1+09c") == std::string::npos && l != "ret") out.push_back(std::move(l));
  return out;
}

std::vector<unsigned> status2(const sim::CallResult& r) {
  std::vector<unsigned> out;
  // Byte 2 is bits 16..23: 0x00030000 yields 3.
  for (uint32_t v : fixture::progress_writes(r)) out.push_back((v >> 16) & 0xFF);
  return out;
}

uint64_t read64(fixture::Platform& p, unsigned bus, unsigned dev, unsigned fn, unsigned off) {
  // Widening comes before the shift, since shifting a 32-bit value by 32 is undefined.
  return uint64_t(p.read32(bus, dev, fn, off + 4)) << 32 | p.read32(bus, dev, fn, off);
}

void set64(fixture::Platform& p, unsigned bus, unsigned dev, unsigned fn, unsigned off, uint64_t v) {
  p.reg(bus, dev, fn, off, uint32_t(v)).reg(bus, dev, fn, off + 4, uint32_t(v >> 32));
}

}  // namespace hubs
