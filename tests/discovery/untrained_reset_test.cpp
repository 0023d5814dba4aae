// The platform reset taken while links are not all up and a socket's link
// field in register 0xC0 was never set.
#include <gtest/gtest.h>

#include "discovery/discovery.h"
#include "tests/discovery/board.h"

using namespace linkinit;
using fixture::lines;

namespace {

// Both sockets present on buses 0xFF and 0xFE, one hub, and whether the
// links count as all up.
void platform(LinkContext* c, bool socket1, bool all_up) {
  c->sockets[0].present = 1;
  c->sockets[0].bus = 0xFF;
  c->sockets[1].present = socket1;
  c->sockets[1].bus = 0xFE;
  c->hubs[0].present = 1;
  c->single_socket_mode = 1;
  c->hubs[0].link_count = 2;
  c->hubs[0].links[0].active = 1;
  c->hubs[0].links[0].trained = 1;
  c->sockets[0].link_count = 2;
  c->sockets[0].links[0].active = 1;
  c->sockets[0].links[0].trained = all_up;
}

fixture::Platform registers(uint32_t c0_socket0, uint32_t c0_socket1, uint32_t reset_control = 0x00000411) {
  fixture::Platform p;
  p.reg(0xFF, 0, 0, 0x0C0, c0_socket0);
  p.reg(0xFE, 0, 0, 0x0C0, c0_socket1);
  p.reg(0, 20, 2, 0x0CC, reset_control);
  return p;
}

TEST(ResetIfUntrained, AllLinksUpReadsNothing) {
  auto p = registers(0, 0);
  auto r = p.run_phase([](LinkContext* c) {
    platform(c, true, true);
    reset_if_untrained(c);
  });
  EXPECT_EQ(lines(r), std::vector<std::string>{"ret"});
}

TEST(ResetIfUntrained, EveryFieldSetReadsAndReturns) {
  auto p = registers(0x00000100, 0x00004000);  // bit 8 alone, bit 14 alone
  auto r = p.run_phase([](LinkContext* c) {
    platform(c, true, false);
    reset_if_untrained(c);
  });
  EXPECT_EQ(lines(r), (std::vector<std::string>{"rd32 ff:00.0+0c0 = 00000100", "rd32 fe:00.0+0c0 = 00004000", "ret"}));
}

// Every present socket's register moves up by 8 bits with bit 15 set, then
// bit 10 of the reset control register goes to 0 and to 1, and the processor
// halts.
TEST(ResetIfUntrained, RewritesEverySocketThenStrobesTheReset) {
  struct Case {
    const char* name;
    bool socket1;
    uint32_t c0_0, c0_1, reset_control;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {"socket 0's field zero",
       true,
       0x00008034,
       0x00001234,
       0x00000411,
       {"rd32 ff:00.0+0c0 = 00008034", "rd32 fe:00.0+0c0 = 00001234", "rd32 ff:00.0+0c0 = 00008034",
        "wr32 ff:00.0+0c0 := 0080b400", "rd32 fe:00.0+0c0 = 00001234", "wr32 fe:00.0+0c0 := 0012b400",
        "rd32 00:14.2+0cc = 00000411", "wr32 00:14.2+0cc := 00000011", "wr32 00:14.2+0cc := 00000411", "hlt"}},
      {"only socket 1's field zero, bit 10 already clear",
       true,
       0xAB001A05,
       0x00000077,
       0x00000011,
       {"rd32 ff:00.0+0c0 = ab001a05", "rd32 fe:00.0+0c0 = 00000077", "rd32 ff:00.0+0c0 = ab001a05",
        "wr32 ff:00.0+0c0 := 001a8500", "rd32 fe:00.0+0c0 = 00000077", "wr32 fe:00.0+0c0 := 0000f700",
        "rd32 00:14.2+0cc = 00000011", "wr32 00:14.2+0cc := 00000011", "wr32 00:14.2+0cc := 00000411", "hlt"}},
      {"socket 1 absent",
       false,
       0x00000000,
       0x00000000,
       0xFFFFFFFF,
       {"rd32 ff:00.0+0c0 = 00000000", "rd32 ff:00.0+0c0 = 00000000", "wr32 ff:00.0+0c0 := 00008000",
        "rd32 00:14.2+0cc = ffffffff", "wr32 00:14.2+0cc := fffffbff", "wr32 00:14.2+0cc := ffffffff", "hlt"}},
  };
  for (const Case& k : cases) {
    auto p = registers(k.c0_0, k.c0_1, k.reset_control);
    const bool socket1 = k.socket1;
    auto r = p.run_phase([socket1](LinkContext* c) {
      platform(c, socket1, false);
      reset_if_untrained(c);
    });
    EXPECT_EQ(r.stop, sim::Stop::kHlt) << k.name;
    EXPECT_EQ(lines(r), k.trace) << k.name;
    EXPECT_TRUE(r.ports.empty()) << k.name;
  }
}

// A zero low field copies into a zero field: the next call resets again.
TEST(ResetIfUntrained, ZeroLowFieldResetsOnEveryCall) {
  auto p = registers(0x00000080, 0x00001111);
  for (int call = 0; call < 2; ++call) {
    auto r = p.run_phase([](LinkContext* c) {
      platform(c, false, false);
      reset_if_untrained(c);
    });
    EXPECT_EQ(r.stop, sim::Stop::kHlt) << call;
  }
  EXPECT_EQ(p.read32(0xFF, 0, 0, 0x0C0), 0x00808000u);
}

}  // namespace
