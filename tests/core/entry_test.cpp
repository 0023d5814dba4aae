// The entry sequence: the order of its phases, its early exits, and the
// output area a caller leaves behind.
#include <gtest/gtest.h>

#include "core/codes.h"
#include "tests/support/fixture.h"

using namespace linkinit;
using fixture::port_bytes;

namespace {

// Socket 0 alone on bus 0xff with I/O hub 0 and no link that answers: one
// socket expects no socket-to-socket link, and its link field is set, so a
// call runs every phase without a reset. link_tuning_mode 0 leaves the rate.
fixture::Platform lone_socket() {
  fixture::Platform p;
  p.reg(0, 20, 0, 0x000, 0x34207A7A).reg(0, 20, 0, 0x008, 0x13).reg(0, 20, 0, 0x160, 0x00000001);
  p.function(0, 20, 1);
  p.reg(0xFF, 0, 0, 0x000, 0x2C417A7A).reg(0xFF, 0, 0, 0x008, 0x05).reg(0xFF, 0, 0, 0x0C0, 0x0000B434);
  return p;
}

const std::vector<uint8_t> kToPreReset = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5};

std::vector<uint8_t> then(std::vector<uint8_t> a, std::initializer_list<uint8_t> b) {
  a.insert(a.end(), b);
  return a;
}

uint32_t final_progress(fixture::Platform& p) { return p.read32(0, 20, 1, 0x9C); }

TEST(EntrySequence, CompleteRunRecordsKindThreeAndTheRateIndex) {
  auto p = lone_socket();
  auto r = p.run();
  EXPECT_EQ(r.stop, sim::Stop::kRet);
  EXPECT_EQ(port_bytes(r), then(kToPreReset, {0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA}));
  const HostBlock& h = fixture::block_of(r);
  EXPECT_EQ(h.result_flags, 0x001u);
  EXPECT_EQ(h.reset_kind, 0);
  EXPECT_EQ(h.rate_index, 255);  // no active socket link
  EXPECT_EQ(final_progress(p), 0xEA000000u);
}

struct ExitCase {
  const char* what;
  uint8_t run_flags;
  uint8_t reset_kind;     // left by the caller
  uint32_t result_flags;  // left by the caller
  std::vector<uint8_t> codes;
  uint32_t progress;  // the progress scratch register at the end
};

TEST(EntrySequence, EarlyExits) {
  const ExitCase cases[] = {
      {"run flag 1 stops after the pre-reset phase", 2, 0, 0, kToPreReset, 0xA5EB0000},
      {"both run flags: bit 1 first", 3, 0, 0, kToPreReset, 0xA5EB0000},
      {"run flag 0 stops after the post-reset phase", 1, 0, 0, then(kToPreReset, {0xAA, 0xEC}), 0xEC000000},
      {"a rate change left pending", 0, 2, 0x106, kToPreReset, 0xA5E80000},
      {"a rate change left pending, run flag 1", 2, 2, 0x106, kToPreReset, 0xA5EB0000},
      {"bit 8 without a reset kind is no rate change", 0, 0, 0x100,
       then(kToPreReset, {0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA}), 0xEA000000},
      {"hub link parameters left pending", 0, 1, 0x026, then(kToPreReset, {0xAA, 0xE9}), 0xE9000000},
      {"hub link parameters left pending, run flag 0", 1, 1, 0x026, then(kToPreReset, {0xAA, 0xEC}), 0xEC000000},
      {"a link register change alone is no pending reset", 0, 1, 0x206,
       then(kToPreReset, {0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA}), 0xEA000000},
      {"link parameters left with link tuning off", 0, 1, 0x086,
       then(kToPreReset, {0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA}), 0xEA000000},
  };
  for (const ExitCase& k : cases) {
    auto p = lone_socket();
    p.host().run_flags = k.run_flags;
    p.host().reset_kind = k.reset_kind;
    p.host().result_flags = k.result_flags;
    auto r = p.run();
    EXPECT_EQ(r.stop, sim::Stop::kRet) << k.what;
    EXPECT_EQ(port_bytes(r), k.codes) << k.what;
    EXPECT_EQ(final_progress(p), k.progress) << k.what;
    const HostBlock& h = fixture::block_of(r);
    EXPECT_EQ(h.reset_kind, k.reset_kind) << k.what;  // nothing in the module clears it
    EXPECT_EQ(h.result_flags & k.result_flags, k.result_flags) << k.what;
  }
}

TEST(EntrySequence, ProgressCodesFollowThePostPortOverride) {
  auto p = lone_socket();
  p.host().post_port_override = 1;
  p.host().post_port = 0x3F8;
  auto r = p.run();
  EXPECT_TRUE(port_bytes(r, 0x80).empty());
  EXPECT_EQ(port_bytes(r, 0x3F8), then(kToPreReset, {0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA}));
}

TEST(EntrySequence, ContextIsRebuiltOnEveryCall) {
  auto p = lone_socket();
  std::fill(p.scenario.block.begin() + offsetof(HostBlock, context),
            p.scenario.block.begin() + offsetof(HostBlock, context) + sizeof(LinkContext), 0xA5);
  auto r = p.run();
  const LinkContext& c = fixture::block_of(r).context;
  EXPECT_EQ(c.sockets[0].present, 1);
  EXPECT_EQ(c.sockets[1].present, 0);
  EXPECT_EQ(c.sockets[1].link_count, 0);
  EXPECT_EQ(c.hubs[1].present, 0);
  EXPECT_EQ(c.hubs[0].links[0].peer, 0u);
  EXPECT_EQ(c.hubs[0].links[0].reserved_2b[0], 0);
}

}  // namespace
