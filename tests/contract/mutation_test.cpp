// Real results of the default platform's boot, untraced, with one field
// changed at a time: the checker must name each change the module never
// makes, and pass the results as the module left them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>

#include "sim/engine/native.h"
#include "sim/models/default_platform.h"
#include "sim/report/contract.h"
#include "sim/run/caller.h"

using namespace linkinit;

namespace {

// Block offset of the working context. The expected messages place the block at 0x00100000 and the
// context at 0x0010031c, so this is 0x31c.
constexpr unsigned kContextAt = offsetof(HostBlock, context);

// k counts sockets and hubs in one run: 0 and 1 are the sockets, 2 and 3 the hubs. This holds
// while the agent records come first in LinkContext and the hubs directly follow the sockets.
unsigned agent_at(unsigned k) { return kContextAt + k * sizeof(AgentRecord); }
// The result is an offset in the block, not an address. For hub 0's link 0, k = 2 and j = 0: 0x31c
// + 2 * 0x9a + 0x12 = 0x462, which the messages show as 0x00100462.
unsigned link_at(unsigned k, unsigned j) { return agent_at(k) + offsetof(AgentRecord, links) + j * sizeof(LinkRecord); }
// Copies the bytes instead of casting the pointer, because a record can start at an offset that is
// no multiple of 4, such as 0x32e. The caller keeps off + 4 within the block.
uint32_t get32(const std::vector<uint8_t>& b, unsigned off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
void put32(std::vector<uint8_t>& b, unsigned off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& m : v) s += m + "\n";
  return s;
}

// One call of a boot with the block it started from.
struct RealCall {
  uint32_t base = 0;
  // The block as the call found it; the checker compares the result with this image.
  std::vector<uint8_t> before;
  sim::CallResult result;
};

// The calls of an untraced boot of a scenario, on the native route.
std::vector<RealCall> boot_calls(const sim::Scenario& s) {
  // A call that resets the platform and returns is followed by another, up to eight. The call that
  // ends the boot is kept as well, so the last element is the complete call, or the one that
  // halted or looped.
  sim::NativeRoute route;
  sim::Caller caller(s, route, {.max_calls = 8, .keep_output = false, .trace = false});
  std::vector<RealCall> calls;
  for (unsigned n = 0; n < 8; ++n) {
    // The block has to be copied before call() runs, or the starting image would already hold the
    // call's own writes.
    RealCall c{caller.block_address(), caller.block(), {}};
    const sim::CallReport rep = caller.call();
    c.result = rep.result;
    calls.push_back(std::move(c));
    if (rep.reset == sim::ResetDone::kNone || rep.result.stop != sim::Stop::kRet) break;
  }
  return calls;
}

sim::Scenario default_platform() {
  return sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName);
}

sim::Scenario example(const char* name) {
  return sim::load_scenario_file(std::string(LINKINIT_SOURCE_DIR) + "/examples/" + name);
}

TEST(ContractMutations, RealResultsPassUntracedAndTraced) {
  for (const char* name : {"default-platform.toml", "untrained-link-reset.toml", "fatal-no-peer-report.toml",
                           "two-sockets-one-hub.toml", "one-socket-one-hub.toml"}) {
    SCOPED_TRACE(name);
    sim::Scenario s = example(name);
    for (const RealCall& c : boot_calls(s))
      EXPECT_EQ(joined(sim::contract_violations(c.base, c.before, c.result)), "") << sim::stop_name(c.result.stop);
    sim::NativeRoute route;
    sim::Caller traced(s, route, {.max_calls = 8, .keep_output = false, .trace = true});
    // A copy, so that it still shows the starting state after the call has changed the caller's
    // block.
    std::vector<uint8_t> before = traced.block();
    for (unsigned n = 0; n < 8; ++n) {
      const sim::CallReport rep = traced.call();
      EXPECT_EQ(joined(sim::contract_violations(traced.block_address(), before, rep.result)), "");
      if (rep.reset == sim::ResetDone::kNone || rep.result.stop != sim::Stop::kRet) break;
      // Taken from the caller after its reset handling, since that is the block the next call
      // starts from.
      before = traced.block();
    }
  }
}

// Untraced, the halt and the fatal loop are checked on the last accesses the
// machine keeps: a real halt and a real fatal loop pass, shown by the stops
// each example is known for.
TEST(ContractMutations, UntracedStopsOfRealCalls) {
  const struct {
    const char* example;
    sim::Stop stop;
  } cases[] = {{"untrained-link-reset.toml", sim::Stop::kHlt}, {"fatal-no-peer-report.toml", sim::Stop::kSpin}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example);
    const std::vector<RealCall> calls = boot_calls(example(c.example));
    // Without this flag the test would also pass on a boot that never reached the stop it is meant
    // to cover.
    bool seen = false;
    for (const RealCall& call : calls) {
      // An empty trace proves that the checker had to work without one.
      ASSERT_TRUE(call.result.trace.empty());
      seen |= call.result.stop == c.stop;
      EXPECT_EQ(joined(sim::contract_violations(call.base, call.before, call.result)), "");
    }
    EXPECT_TRUE(seen) << "no call stopped in " << sim::stop_name(c.stop);
  }
}

struct Mutation {
  const char* name;
  // block is r.block of the same r, so a change may edit the block or the other fields of the
  // result, such as stop.
  std::function<void(const RealCall& real, std::vector<uint8_t>& block, sim::CallResult& r)> change;
  std::vector<const char*> expect;  // one part of each message, in any order
};

TEST(ContractMutations, EachWrongFieldIsNamed) {
  const std::vector<RealCall> calls = boot_calls(default_platform());
  // Three calls mean that the first two each returned and led to a reset.
  ASSERT_EQ(calls.size(), 3u);
  const RealCall& real = calls.back();  // the complete call: every link joined
  ASSERT_EQ(real.result.stop, sim::Stop::kRet);
  // The unchanged result must give no message, so that whatever appears below comes from the
  // mutation.
  ASSERT_EQ(joined(sim::contract_violations(real.base, real.before, real.result)), "");
  const uint32_t ctx = real.base + kContextAt;
  // Peer fields hold addresses, not block offsets: 0x32e becomes 0x0010032e.
  auto phys = [&](unsigned off) { return uint32_t(real.base + off); };
  const unsigned s0l0_peer = link_at(0, 0) + offsetof(LinkRecord, peer);
  const uint32_t s0l0_partner = get32(real.result.block, s0l0_peer);
  // The case that clears the far end subtracts the base from this address to find the record,
  // 0x00100462 - 0x00100000 = 0x462; a null peer would give an offset outside the block.
  ASSERT_NE(s0l0_partner, 0u) << "socket 0's link 0 is joined";

  // The message may name a record other than the edited one. Clearing the peer of hub 0's link 0
  // is reported at socket 0's link 0, whose own peer is intact but now leads to a dead end.
  const Mutation cases[] = {
      {"peer is the link itself",
       [&](auto&, auto& b, auto&) { put32(b, s0l0_peer, phys(link_at(0, 0))); },
       {"(context.sockets[0].links[0].peer): 0x0010032e is the link itself"}},
      {"peer is another link of its agent",
       [&](auto&, auto& b, auto&) { put32(b, s0l0_peer, phys(link_at(0, 1))); },
       {"(context.sockets[0].links[0].peer): 0x00100372 is another link of the same agent"}},
      {"a far end whose peer is cleared",
       [&](auto&, auto& b, auto&) { put32(b, unsigned(s0l0_partner - real.base) + offsetof(LinkRecord, peer), 0); },
       {"(context.sockets[0].links[0].peer): 0x00100462 is context.hubs[0].links[0], whose chain of peers ends at a "
        "link with no peer"}},
      {"owner null",
       [&](auto&, auto& b, auto&) { put32(b, link_at(3, 1) + offsetof(LinkRecord, owner), 0); },
       {"(context.hubs[1].links[1].owner): 0x00000000 (null) is not the AgentRecord that holds the link"}},
      {"context null",
       [&](auto&, auto& b, auto&) { put32(b, agent_at(1) + offsetof(AgentRecord, context), 0); },
       {"(context.sockets[1].context): 0x00000000 (null) is not the address of the LinkContext, 0x0010031c"}},
      {"host null",
       [&](auto&, auto& b, auto&) { put32(b, kContextAt + offsetof(LinkContext, host), 0); },
       {"(context.host): 0x00000000 (null) is not the address of the HostBlock, 0x00100000"}},
      {"agent signature cleared",
       [&](auto&, auto& b, auto&) { put32(b, agent_at(2) + offsetof(AgentRecord, signature), 0); },
       {"(context.hubs[0].signature): 0x00000000 is not the record signature 0xcccccccc"}},
      {"link signature cleared",
       [&](auto&, auto& b, auto&) { put32(b, link_at(1, 1) + offsetof(LinkRecord, signature), 0); },
       {"(context.sockets[1].links[1].signature): 0x00000000 is not the record signature 0xdddddddd"}},
      {"link_count 200",
       [&](auto&, auto& b, auto&) { b[agent_at(3) + offsetof(AgentRecord, link_count)] = 200; },
       {"(context.hubs[1].link_count): 200 links; an agent has at most 2"}},
      {"ecam_base of the context",
       [&](auto&, auto& b, auto&) { put32(b, kContextAt + offsetof(LinkContext, ecam_base), 0xD0000000); },
       {"(context.ecam_base): 0xd0000000 is not the block's ecam_base, 0xe0000000"}},
      {"reset_kind 7",
       [&](auto&, auto& b, auto&) { b[offsetof(HostBlock, reset_kind)] = 7; },
       {"(reset_kind): 7 is no reset the caller knows"}},
      {"halt, untraced, with no reset before it",
       [&](auto&, auto&, auto& r) { r.stop = sim::Stop::kHlt; },
       {"the call halted without resetting the platform just before"}},
      {"fatal loop, untraced, with no fatal code",
       [&](auto&, auto&, auto& r) { r.stop = sim::Stop::kSpin; },
       {"the call entered the fatal loop without a fatal code"}},
  };
  // The addresses in the expected texts are literals. If the block's address or the record layout
  // moves, this check fails too and points to the cause.
  EXPECT_EQ(ctx, 0x0010031cu);
  for (const Mutation& m : cases) {
    SCOPED_TRACE(m.name);
    // Each case starts from a fresh copy, so changes do not add up.
    sim::CallResult r = real.result;
    m.change(real, r.block, r);
    const std::vector<std::string> v = sim::contract_violations(real.base, real.before, r);
    // The count must match exactly: a mutation that sets off a second, unexpected message fails
    // here, and the cases after it do not run.
    ASSERT_EQ(v.size(), m.expect.size()) << joined(v);
    for (const char* part : m.expect) {
      bool found = false;
      for (const std::string& msg : v) found |= msg.find(part) != std::string::npos;
      EXPECT_TRUE(found) << "no message with \"" << part << "\" in\n" << joined(v);
    }
  }
}

// reset_kind is the module's answer only when the call wrote it: a value the
// caller left in the output area and the call never touched is not judged.
TEST(ContractMutations, ResetKindIsJudgedWhenTheCallWritesIt) {
  const std::vector<RealCall> calls = boot_calls(default_platform());
  ASSERT_EQ(calls.size(), 3u);
  const RealCall& real = calls[2];
  const unsigned rk = offsetof(HostBlock, reset_kind);
  const struct {
    // left goes into the starting image and written into the result. Equal values stand for a call
    // that did not touch the field, so 7 left and 7 found is not judged, while 1 turned into 7 is.
    uint8_t left, written;
    bool named;
  } cases[] = {{7, 7, false}, {17, 17, false}, {1, 7, true}, {0, 17, true}};
  for (const auto& k : cases) {
    std::vector<uint8_t> before = real.before;
    sim::CallResult r = real.result;
    before[rk] = k.left;
    r.block[rk] = k.written;
    const std::string v = joined(sim::contract_violations(real.base, before, r));
    // Looks for this one message and ignores others. to_string prints the byte as a number, so 17
    // is searched for as "(reset_kind): 17 is no reset".
    EXPECT_EQ(v.find("(reset_kind): " + std::to_string(k.written) + " is no reset") != std::string::npos, k.named)
        << int(k.left) << " -> " << int(k.written) << ":\n"
        << v;
  }
}

}  // namespace
