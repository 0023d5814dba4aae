// Progress codes, status bytes and the fatal history, as the post port and
// the scratch registers of I/O hub 0 show them.
#include <gtest/gtest.h>

#include "platform/report.h"
#include "tests/support/fixture.h"

using namespace linkinit;
using fixture::lines;
using fixture::port_bytes;
using fixture::progress_writes;

namespace {

// Adds the function 00:14.1, which holds the scratch registers, so that they store what is written
// and start at zero. A read from an absent function would give all ones instead.
fixture::Platform with_scratch() {
  fixture::Platform p;
  p.function(0, 20, 1);
  return p;
}

TEST(Reporting, StatusBytesUnderAProgressCode) {
  auto p = with_scratch();
  auto r = p.run_phase([](LinkContext* c) {
    report_progress(c, 0xA4);
    set_status_byte1(c, 0x11);
    set_status_byte0(c, 0x10);
    set_status_byte2(c, 3);
    set_status_byte0(c, 9);
    report_progress(c, 0xA5);
  });
  // Setting a status byte clears the bytes below it and keeps those above: byte 2 set to 3 turns
  // A4001110 into A4030000. A new progress code clears all three.
  EXPECT_EQ(progress_writes(r),
            (std::vector<uint32_t>{0xA4000000, 0xA4001100, 0xA4001110, 0xA4030000, 0xA4030009, 0xA5000000}));
  // Status bytes go to the scratch register only; the port sees just the progress codes.
  EXPECT_EQ(port_bytes(r), (std::vector<uint8_t>{0xA4, 0xA5}));
}

TEST(Reporting, ProgressCodeIsAPlainWriteAfterThePortByte) {
  auto p = with_scratch();
  // The old value would show up in the trace if the code were merged into it instead of simply
  // written.
  p.reg(0, 20, 1, 0x9C, 0x12345678);
  auto r = p.run_phase([](LinkContext* c) { report_progress(c, 0xA0); });
  EXPECT_EQ(lines(r), (std::vector<std::string>{"out8 0080 := a0", "wr32 00:14.1+09c := a0000000", "ret"}));
}

TEST(Reporting, PostPortOverride) {
  for (uint8_t override_on : {0, 1}) {
    auto p = with_scratch();
    p.host().post_port_override = override_on;
    // The port number is set in both passes, so the pass with the override off shows that the
    // number alone has no effect.
    p.host().post_port = 0x3F8;
    auto r = p.run_phase([](LinkContext* c) { report_progress(c, 0xA1); });
    EXPECT_EQ(port_bytes(r, override_on ? 0x3F8 : 0x80), std::vector<uint8_t>{0xA1});
    EXPECT_TRUE(port_bytes(r, override_on ? 0x80 : 0x3F8).empty());
  }
}

TEST(Reporting, FatalHistoryKeepsTheTwoLatestPairs) {
  auto p = with_scratch();
  p.run_phase([](LinkContext* c) {
    record_fatal(c, 0xE1, 2);
    record_fatal(c, 0xE1, 5);
  });
  // The newest pair sits in the upper half and the previous one moves down to the lower half.
  EXPECT_EQ(p.read32(0, 20, 1, 0xA0), 0xE105E102u);
  p.run_phase([](LinkContext* c) { record_fatal(c, 0xE0, 0); });
  // The third pair pushes E102 out. The history carries over because both phases run on the same
  // platform.
  EXPECT_EQ(p.read32(0, 20, 1, 0xA0), 0xE000E105u);
}

TEST(Reporting, FatalHaltSendsTheMajorCodeAndSpins) {
  auto p = with_scratch();
  p.host().post_port_override = 1;
  p.host().post_port = 0x84;
  auto r = p.run_phase([](LinkContext* c) { fatal_halt(c, 0xE3, 4); });
  // The history is stored before the port byte goes out, and spinning comes last, so the record is
  // already in place when the call stops.
  EXPECT_EQ(lines(r), (std::vector<std::string>{"rd32 00:14.1+0a0 = 00000000", "wr32 00:14.1+0a0 := e3040000",
                                                "out8 0084 := e3", "spin"}));
  EXPECT_EQ(r.stop, sim::Stop::kSpin);
}

TEST(Reporting, ScratchInitialisationIsTheFirstAccessOfACall) {
  auto p = with_scratch();
  auto r = p.run();
  const auto l = lines(r);
  // Has to be an ASSERT: the lines below index the first three entries.
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[0], "rd32 00:14.1+0a8 = 00000000");
  EXPECT_EQ(l[1], "wr32 00:14.1+0a8 := 01700000");
  EXPECT_EQ(l[2], "out8 0080 := a0");
  EXPECT_EQ(p.read32(0, 20, 1, 0xA8), 0x01700000u);
}

}  // namespace
