// The link rate decision: request, hub rate fields and socket link limits
// against the status byte 2 path, the accepted rate, the change request and
// the target rate codes written into the socket links.
#include <gtest/gtest.h>

#include "context/context.h"
#include "linkrate/linkrate.h"
#include "tests/linkrate/rig.h"
#include "tests/support/fixture.h"

using namespace linkinit;

namespace {

constexpr unsigned kHubRateReg = 0xD0;
constexpr unsigned kTargetRate = 0x54;
// Preset into rate_result so that "left alone" can be told from a written rate, including a
// written 0.
constexpr uint8_t kUntouched = 0xEE;

struct RateCase {
  const char* name;
  // 1 to 3 name a rate, 0 is no preference, 32 is automatic and 6 skips the whole decision. Other
  // codes, such as 5, count as no preference.
  uint8_t request;
  uint8_t from_request;  // hub_rate_from_request
  // Matters together with from_request: at 0x0F the request stands in for the hubs' rate, while at
  // 0x10 the rate register is read even though from_request is set.
  uint8_t hub0_revision;
  // A field is one less than its rate: 0, 1 and 2 mean rates 1, 2 and 3, and 3 means no rate.
  int field0, field1;        // hub rate fields; field1 < 0: no second hub
  uint8_t limited_max;       // top rate code of socket 1 link 1 (others 18..24); 0: no active socket link
  // Zero means "use the default" here, so a bottom code of 0 can't be given this way and needs
  // bottom_zero.
  uint8_t limited_min = 0;   // bottom rate code of socket 1 link 0 when nonzero (others 18)
  bool bottom_zero = false;  // every active socket link reports a bottom rate code of 0
  // Starts at 1, then 2 if the hubs disagree or 3 if they agree. After 3 comes 7 when the socket
  // links give a known limit and 4 when they don't. The last step tells the outcome: 5 or 8
  // accepts the hubs' rate, 6 or 9 asks for a change.
  std::vector<uint8_t> path;
  // Stays 0 whenever a change is requested; the wanted rate then goes to rate_result instead.
  uint8_t selected;
  int rate_result;   // -1: left alone
  // Follows the selected rate: 22 for rate 2, 24 for rate 3, and 0 for a selection without a code,
  // such as 0 or 32. An accepted rate with no active socket link writes nothing, so -1 does not by
  // itself mean a change was requested.
  int written_code;  // code in every active socket link's 0x54; -1: none written
  bool reads_hub_rate;
};

// Rows work out as wanted rate against hub rate. The lowest top code sets the limit: 22 is rate 2
// and 24 is rate 3. A request outside some link's range, or no preference, becomes the limit. With
// request 3, top code 22 and both fields 1, the wanted rate drops to 2, equals the hubs' 2 and is
// accepted. With automatic, fields 2 and top code 22, the hubs run at 3 but the limit is 2, so a
// change to 2 is requested. Code 20 gives no limit, as if no link were active.
const RateCase kRateCases[] = {
    {.name = "hubs disagree, automatic wants the slower field",
     .request = 32,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 0,
     .field1 = 1,
     .limited_max = 24,
     .path = {1, 2},
     .selected = 0,
     .rate_result = 1,
     .written_code = -1,
     .reads_hub_rate = true},
    {.name = "hubs disagree, an explicit request stands",
     .request = 2,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 0,
     .field1 = 2,
     .limited_max = 22,
     .path = {1, 2},
     .selected = 0,
     .rate_result = 2,
     .written_code = -1,
     .reads_hub_rate = true},
    {.name = "request above the hubs' rate",
     .request = 3,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 1,
     .field1 = 1,
     .limited_max = 24,
     .path = {1, 3, 7, 9},
     .selected = 0,
     .rate_result = 3,
     .written_code = -1,
     .reads_hub_rate = true},
    {.name = "request beyond a socket link falls to the limit",
     .request = 3,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 1,
     .field1 = 1,
     .limited_max = 22,
     .path = {1, 3, 7, 8},
     .selected = 2,
     .rate_result = -1,
     .written_code = 22,
     .reads_hub_rate = true},
    {.name = "automatic follows the hubs",
     .request = 32,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 2,
     .field1 = 2,
     .limited_max = 24,
     .path = {1, 3, 7, 8},
     .selected = 3,
     .rate_result = -1,
     .written_code = 24,
     .reads_hub_rate = true},
    {.name = "automatic beyond a socket link",
     .request = 32,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 2,
     .field1 = 2,
     .limited_max = 22,
     .path = {1, 3, 7, 9},
     .selected = 0,
     .rate_result = 2,
     .written_code = -1,
     .reads_hub_rate = true},
    {.name = "an unknown code is no preference",
     .request = 5,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 1,
     .field1 = 1,
     .limited_max = 22,
     .path = {1, 3, 7, 8},
     .selected = 2,
     .rate_result = -1,
     .written_code = 22,
     .reads_hub_rate = true},
    {.name = "no active socket link accepts the hubs",
     .request = 0,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 1,
     .field1 = 1,
     .limited_max = 0,
     .path = {1, 3, 4, 5},
     .selected = 2,
     .rate_result = -1,
     .written_code = -1,
     .reads_hub_rate = true},
    {.name = "no active socket link, another rate asked",
     .request = 3,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 1,
     .field1 = 1,
     .limited_max = 0,
     .path = {1, 3, 4, 6},
     .selected = 0,
     .rate_result = 3,
     .written_code = -1,
     .reads_hub_rate = true},
    {.name = "hubs at no rate, socket codes unknown",
     .request = 0,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 3,
     .field1 = 3,
     .limited_max = 20,
     .path = {1, 3, 4, 5},
     .selected = 0,
     .rate_result = -1,
     .written_code = 0,
     .reads_hub_rate = true},
    {.name = "early hub 0 takes the request as the hubs' rate",
     .request = 2,
     .from_request = 1,
     .hub0_revision = 0x0F,
     .field0 = 0,
     .field1 = 0,
     .limited_max = 22,
     .path = {1, 3, 7, 8},
     .selected = 2,
     .rate_result = -1,
     .written_code = 22,
     .reads_hub_rate = false},
    {.name = "hub 0 revision 0x10 reports its rate",
     .request = 2,
     .from_request = 1,
     .hub0_revision = 0x10,
     .field0 = 0,
     .field1 = 0,
     .limited_max = 22,
     .path = {1, 3, 7, 9},
     .selected = 0,
     .rate_result = 2,
     .written_code = -1,
     .reads_hub_rate = true},
    {.name = "automatic taken as the hubs' rate as it is",
     .request = 32,
     .from_request = 1,
     .hub0_revision = 0x0F,
     .field0 = 0,
     .field1 = 0,
     .limited_max = 20,
     .path = {1, 3, 4, 5},
     .selected = 32,
     .rate_result = -1,
     .written_code = 0,
     .reads_hub_rate = false},
    {.name = "one hub decides",
     .request = 0,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 2,
     .field1 = -1,
     .limited_max = 24,
     .path = {1, 3, 7, 8},
     .selected = 3,
     .rate_result = -1,
     .written_code = 24,
     .reads_hub_rate = true},
    {.name = "request below one socket link's bottom rate falls to the limit",
     .request = 1,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 2,
     .field1 = 2,
     .limited_max = 24,
     .limited_min = 22,
     .path = {1, 3, 7, 8},
     .selected = 3,
     .rate_result = -1,
     .written_code = 24,
     .reads_hub_rate = true},
    {.name = "request at one socket link's bottom rate stands",
     .request = 2,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 1,
     .field1 = 1,
     .limited_max = 24,
     .limited_min = 22,
     .path = {1, 3, 7, 8},
     .selected = 2,
     .rate_result = -1,
     .written_code = 22,
     .reads_hub_rate = true},
    // A bottom code of 0 is rate index 0's code: a request of 0 must still
    // fall to the limit rather than pass as a rate the links support.
    {.name = "no preference with bottom codes of 0 falls to the limit",
     .request = 0,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 0,
     .field1 = 0,
     .limited_max = 24,
     .bottom_zero = true,
     .path = {1, 3, 7, 9},
     .selected = 0,
     .rate_result = 3,
     .written_code = -1,
     .reads_hub_rate = true},
    {.name = "no preference with bottom codes of 0 accepts the hubs at the limit",
     .request = 0,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 2,
     .field1 = 2,
     .limited_max = 24,
     .bottom_zero = true,
     .path = {1, 3, 7, 8},
     .selected = 3,
     .rate_result = -1,
     .written_code = 24,
     .reads_hub_rate = true},
    {.name = "leave the rate alone",
     .request = 6,
     .from_request = 0,
     .hub0_revision = 0x13,
     .field0 = 1,
     .field1 = 1,
     .limited_max = 24,
     .path = {},
     .selected = 0,
     .rate_result = -1,
     .written_code = -1,
     .reads_hub_rate = false},
};

TEST(SelectLinkRate, DecisionTable) {
  for (const RateCase& k : kRateCases) {
    SCOPED_TRACE(k.name);
    fixture::Platform p;
    rig::define_functions(p);
    p.host().requested_rate = k.request;
    p.host().hub_rate_from_request = k.from_request;
    p.host().rate_result = kUntouched;
    p.reg(rig::kHubBus[0], 20, 2, kHubRateReg, 0xFFFFFFFC | uint32_t(k.field0));
    // The bits above the field differ from hub 0's on purpose. With both fields at 1 the registers
    // hold 0xFFFFFFFD and 0x00000101, and the hubs must still count as agreeing.
    if (k.field1 >= 0) p.reg(rig::kHubBus[1], 20, 2, kHubRateReg, 0x00000100 | uint32_t(k.field1));
    for (uint8_t bus : rig::kSocketBus)
      for (unsigned fn : {1u, 5u}) p.reg(bus, 2, fn, kTargetRate, 0x7F);

    auto r = p.run_phase([&](LinkContext* c) {
      topology::add_socket(c, 0, {.device_id = rig::kSocketDevice});
      topology::add_socket(c, 1, {.device_id = rig::kSocketDevice});
      topology::add_hub(c, 0, {.revision = k.hub0_revision, .bus = rig::kHubBus[0]});
      if (k.field1 >= 0) topology::add_hub(c, 1, {.bus = rig::kHubBus[1]});
      if (k.limited_max) {
        for (AgentRecord& s : c->sockets)
          for (LinkRecord& l : s.links) {
            l.active = 1;
            l.min_rate_code = k.bottom_zero ? 0 : 18;
            l.max_rate_code = 24;
          }
        // The limit goes on the last link in order, so the decision has to look at all the links
        // and not stop at the first.
        c->sockets[1].links[1].max_rate_code = k.limited_max;
        // Comes after the loop because the loop sets the bottom codes of all the links.
        if (k.limited_min) c->sockets[1].links[0].min_rate_code = k.limited_min;
      }
      select_link_rate(c);
    });

    const HostBlock& h = fixture::block_of(r);
    EXPECT_EQ(rig::status2_path(r), k.path);
    EXPECT_EQ(h.context.selected_rate, k.selected);
    // The outcome is all or nothing: either result, flags and reset kind are all untouched, or all
    // three are set together.
    if (k.rate_result < 0) {
      EXPECT_EQ(h.rate_result, kUntouched);
      EXPECT_EQ(h.result_flags, 0u);
      EXPECT_EQ(h.reset_kind, 0);
    } else {
      EXPECT_EQ(h.rate_result, k.rate_result);
      EXPECT_EQ(h.result_flags, 0x106u);
      EXPECT_EQ(h.reset_kind, 2);
    }
    std::vector<std::string> writes;
    for (const std::string& line : fixture::grep(r, "wr32 "))
      if (line.find("+054 ") != std::string::npos) writes.push_back(line);
    if (k.written_code < 0) {
      EXPECT_TRUE(writes.empty());
    } else {
      EXPECT_EQ(writes.size(), 4u);
      for (uint8_t bus : rig::kSocketBus)
        for (unsigned fn : {1u, 5u}) EXPECT_EQ(p.read32(bus, 2, fn, kTargetRate), uint32_t(k.written_code));
    }
    EXPECT_EQ(!rig::accesses_to(r, rig::at(0, 20, 2, kHubRateReg)).empty(), k.reads_hub_rate);
    // Nothing but the return may be logged: no register is read or written and no status is
    // reported.
    if (k.request == 6) {
      EXPECT_EQ(fixture::lines(r), std::vector<std::string>{"ret"});
    }
  }
}

// Both hub fields are 1, so the hubs run at rate 2, which matches the request and lies within the
// links' range. Code 22 is 0x16 and replaces the whole register. Writes go by socket and then by
// link, which puts bus ff before fe, and the link made inactive, ff:02.1, is skipped.
TEST(SelectLinkRate, TargetRateIsAPlainWriteInLinkOrder) {
  fixture::Platform p;
  rig::define_functions(p);
  p.reg(0, 20, 2, kHubRateReg, 1);
  p.reg(rig::kHubBus[1], 20, 2, kHubRateReg, 1);
  p.host().requested_rate = 2;
  auto r = p.run_phase([](LinkContext* c) {
    rig::full_platform(c);
    for (AgentRecord& s : c->sockets)
      for (LinkRecord& l : s.links) l.min_rate_code = 18, l.max_rate_code = 24;
    c->sockets[0].links[0].active = 0;
    select_link_rate(c);
  });
  EXPECT_EQ(fixture::grep(r, "wr32 f"),
            (std::vector<std::string>{"wr32 ff:02.5+054 := 00000016", "wr32 fe:02.1+054 := 00000016",
                                      "wr32 fe:02.5+054 := 00000016"}));
}

}  // namespace
