// Sockets, I/O hubs and their links as register contents, for the discovery
// tests: each helper fills the registers one agent or link answers with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records.h"
#include "tests/support/fixture.h"

namespace board {

constexpr uint16_t kVendor = 0x7A7A;
constexpr uint16_t kSocketDevice = 0x2C71;
constexpr uint16_t kHubDevice = 0x3420;

constexpr uint32_t kAlive = 1u << 0;
constexpr uint32_t kTrained = 1u << 26;
constexpr uint32_t kUp = kAlive | kTrained;

// Hub status register bits.
constexpr uint32_t kSecondHubAttached = 1u << 25;
constexpr uint32_t kHubLinkIsLink1 = 1u << 28;

struct SocketLink {
  uint32_t status = kUp;        // block A 0x80
  uint32_t cap = 0x00000300;    // block A 0x68
  uint32_t rates = 0x18120018;  // block A 0x50: max 24, min 18, current 24
  bool to_hub = false;          // block B 0x50 bit 31
};

struct HubLink {
  uint32_t status = kUp;           // block A 0x840
  uint32_t cap = 0x00000500;       // block A 0x828
  uint32_t peer_word = 0;          // block B 0xCC
  uint32_t peer_word2 = 0;         // block B 0xD0
  uint32_t peer_low = 0x01000000;  // block B 0xD4
  uint32_t peer_high = 0;          // block B 0xD8
  uint32_t link_status = 0;        // device 20, function 2, 0x200 / 0x280
  uint32_t phy = 0;                // block A 0x820
};

// I/O hub 0's scratch registers; every platform has them.
void scratch(fixture::Platform& p);
void socket(fixture::Platform& p, unsigned bus, uint16_t device = kSocketDevice, uint8_t revision = 1);
void socket_link(fixture::Platform& p, unsigned bus, unsigned j, const SocketLink& l = {});
void hub(fixture::Platform& p, unsigned bus, uint32_t status = 0, uint8_t node = 0, uint8_t revision = 0x22);
void hub_link(fixture::Platform& p, unsigned bus, unsigned j, const HubLink& l = {});
// A link block that answers its identifier but reports no link.
void dead_socket_link(fixture::Platform& p, unsigned bus, unsigned j);
void dead_hub_link(fixture::Platform& p, unsigned bus, unsigned j);

// Identification, probing and link defaults, then the trace is cleared and
// discover_links runs under progress code 0xA4: the trace holds discovery
// alone.
sim::CallResult discover(fixture::Platform& p);

// The far end of every link after the call, in the order s0.l0, s0.l1,
// s1.l0, s1.l1, h0.l0, h0.l1, h1.l0, h1.l1; "-" for no peer. The block sat
// at block_address.
std::vector<std::string> peers(uint32_t block_address, const sim::CallResult& r);
inline std::vector<std::string> peers(const fixture::Platform& p, const sim::CallResult& r) {
  return peers(p.scenario.address, r);
}

// Configuration accesses from the one after the progress write of code
// through the write of status byte 2 = last_byte2 under that code.
std::vector<std::string> section(const sim::CallResult& r, uint8_t code, uint8_t last_byte2);

}  // namespace board
