/*
 * Fills a simulated platform's registers with sockets, hubs and links, runs discovery over them
 * and turns the outcome into short strings that tests can compare. The register helpers keep no
 * state of their own, so they have to run before discover. Calling one again for the same link
 * rewrites its whole register set, and fields left out go back to their defaults. That is how a
 * test changes one link of a ready-made board.
 */
#include "tests/discovery/board.h"

#include <cstddef>
#include <cstdio>

#include "context/context.h"
#include "discovery/discovery.h"
#include "platform/report.h"

namespace board {

using linkinit::HostBlock;
using linkinit::LinkContext;

namespace {

// The device goes in the upper half and the vendor in the lower, so 0x2C90 becomes 0x2C907A7A and
// a 16-bit read at offset 0 sees just the vendor.
uint32_t identifier(uint16_t device) { return (uint32_t(device) << 16) | kVendor; }

}  // namespace

void scratch(fixture::Platform& p) { p.function(0, 20, 1); }

void socket(fixture::Platform& p, unsigned bus, uint16_t device, uint8_t revision) {
  p.reg(bus, 0, 0, 0x000, identifier(device)).reg(bus, 0, 0, 0x008, revision);
  p.reg(bus, 0, 0, 0x0C0, 0x00001A1A);  // link field already set
}

void socket_link(fixture::Platform& p, unsigned bus, unsigned j, const SocketLink& l) {
  // On device 2, link 0 has block A in function 1 and block B in function 0; link 1 has them in
  // functions 5 and 4.
  const unsigned a = j ? 5 : 1, b = j ? 4 : 0;
  p.reg(bus, 2, a, 0x000, identifier(0x2C90)).reg(bus, 2, a, 0x080, l.status);
  p.reg(bus, 2, a, 0x068, l.cap).reg(bus, 2, a, 0x050, l.rates);
  p.reg(bus, 2, b, 0x050, l.to_hub ? 0x80000000u : 0);
}

void dead_socket_link(fixture::Platform& p, unsigned bus, unsigned j) { socket_link(p, bus, j, {.status = 0}); }

void hub(fixture::Platform& p, unsigned bus, uint32_t status, uint8_t node, uint8_t revision) {
  p.reg(bus, 20, 0, 0x000, identifier(kHubDevice)).reg(bus, 20, 0, 0x008, revision);
  p.reg(bus, 20, 0, 0x09C, status);
  p.function(bus, 20, 2);
  // The node id starts at bit 16, so node 8 reads as 0x00080000.
  p.reg(bus, 16, 1, 0x04C, uint32_t(node) << 16);
}

void hub_link(fixture::Platform& p, unsigned bus, unsigned j, const HubLink& l) {
  const unsigned b = j ? 17 : 16;
  p.reg(bus, 13, j, 0x000, identifier(0x3428)).reg(bus, 13, j, 0x840, l.status);
  p.reg(bus, 13, j, 0x828, l.cap).reg(bus, 13, j, 0x820, l.phy);
  p.reg(bus, b, 0, 0x0CC, l.peer_word).reg(bus, b, 0, 0x0D0, l.peer_word2);
  p.reg(bus, b, 0, 0x0D4, l.peer_low).reg(bus, b, 0, 0x0D8, l.peer_high);
  p.reg(bus, 20, 2, j ? 0x280 : 0x200, l.link_status);
}

void dead_hub_link(fixture::Platform& p, unsigned bus, unsigned j) { hub_link(p, bus, j, {.status = 0}); }

sim::CallResult discover(fixture::Platform& p) {
  sim::Machine* m = &p.machine();
  return p.run_phase([m](LinkContext* c) {
    linkinit::identify_local_socket(c);
    linkinit::probe_agents(c);
    linkinit::set_link_defaults(c);
    // Clearing must come before the progress report: the trace then still opens with the 0xA4
    // writes, which section needs to find its start.
    m->clear_events();
    linkinit::report_progress(c, 0xA4);
    linkinit::discover_links(c);
  });
}

std::vector<std::string> peers(uint32_t block_address, const sim::CallResult& r) {
  static const char* const kAgents[] = {"s0", "s1", "h0", "h1"};
  const uint32_t base = block_address + offsetof(HostBlock, context);
  const LinkContext& c = fixture::block_of(r).context;
  std::vector<std::string> out;
  for (const linkinit::AgentRecord& a : c.agents) {
    for (const linkinit::LinkRecord& l : a.links) {
      if (l.peer == 0) {
        out.push_back("-");
        continue;
      }
      // A peer is the simulated address of a link record, so its offset from the context gives the
      // agent and then the link. An address below the base wraps to a huge offset and ends up as
      // "?".
      const uint32_t off = l.peer - base;
      const uint32_t agent = off / sizeof(linkinit::AgentRecord);
      const uint32_t in_agent = off % sizeof(linkinit::AgentRecord) - offsetof(linkinit::AgentRecord, links);
      if (agent >= 4 || in_agent % sizeof(linkinit::LinkRecord) != 0) {
        out.push_back("?");
        continue;
      }
      out.push_back(std::string(kAgents[agent]) + ".l" + std::to_string(in_agent / sizeof(linkinit::LinkRecord)));
    }
  }
  return out;
}

std::vector<std::string> section(const sim::CallResult& r, uint8_t code, uint8_t last_byte2) {
  char start[32], end[48];
  std::snprintf(start, sizeof start, "out8 0080 := %02x", code);
  std::snprintf(end, sizeof end, "wr32 00:14.1+09c := %02x%02x", code, last_byte2);
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& l : fixture::lines(r)) {
    if (!in) {
      in = l == start;
      continue;
    }
    out.push_back(l);
    // Only the two upper status bytes are compared: with code 0xA4 and byte 0x03, the first write
    // starting with a403 ends the section and is included. If none comes, the section runs to the
    // end of the trace.
    if (l.compare(0, std::string(end).size(), end) == 0) break;
  }
  return out;
}

}  // namespace board
