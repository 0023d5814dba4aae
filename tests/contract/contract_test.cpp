// The memory contract checker: a real call keeps the contract, and every kind
// of breach, planted into a real call's result, is reported by its field.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>

#include "sim/report/contract.h"
#include "tests/support/fixture.h"

using namespace linkinit;

namespace {

// Runs a call on a small simulated platform and checks what sim::contract_violations says about
// the result, first as it stands and then after edits to it. The helpers turn agent, link and rate
// indices into byte offsets in the HostBlock, so a test can change one field of the returned
// block. Each edit starts from a fresh copy of one real result, because a single change must give
// exactly one message or none. Further tests replace the stop and the trace by hand, cut real
// calls short with a limit or budget, and check how offsets map to field names.
constexpr unsigned kContextAt = offsetof(HostBlock, context);

// The context starts with four agent records in a row: k of 0 and 1 are context.sockets, 2 and 3
// are context.hubs. So agent_at(3) is the start of context.hubs[1].
unsigned agent_at(unsigned k) { return kContextAt + k * sizeof(AgentRecord); }
// The result is counted from the start of the HostBlock, not of the context, so it indexes the
// block's bytes directly. Code that adds it to the context's address must first take kContextAt
// off.
unsigned link_at(unsigned k, unsigned j) { return agent_at(k) + offsetof(AgentRecord, links) + j * sizeof(LinkRecord); }
// Agents are numbered as in agent_at, so agents 2 and 3 here are the hubs' options. The indices
// are not range-checked; one too large lands in a neighbouring field.
unsigned rate_at(unsigned agent, unsigned link, unsigned rate) {
  return offsetof(HostBlock, agent_options) + agent * sizeof(AgentOptions) + link * sizeof(LinkOptions) +
         offsetof(LinkOptions, rate_options) + rate * sizeof(RateOptions);
}

// memcpy allows any alignment, which matters because the record offsets need not be multiples of
// four. The bytes go in host order, and the caller must leave four bytes of room at off.
void put32(std::vector<uint8_t>& b, unsigned off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }

// Two sockets answering and the hub's scratch registers: enough for a call
// that probes, discovers and ends, whichever way the phases take it.
fixture::Platform small_platform() {
  fixture::Platform p;
  p.reg(0, 20, 0, 0x000, 0x1A2B7A7A);
  p.reg(0, 20, 1, 0x09C, 0);
  p.reg(0xFF, 0, 0, 0x000, 0x2C417A7A);
  p.reg(0xFE, 0, 0, 0x000, 0x2C417A7A);
  // Both output fields start non-zero so that a cleared bit can be seen. From zero, neither the
  // forbidden clearing of result_flags nor the allowed clearing of early_rev_targets would show as
  // a change.
  p.host().result_flags = 0x102;
  p.host().early_rev_targets = 1;
  return p;
}

// Comparing the joined text with an empty string, rather than only the count with zero, makes a
// failed check print every message.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& m : v) s += m + "\n";
  return s;
}

TEST(Contract, ARealCallKeepsIt) {
  fixture::Platform p = small_platform();
  const sim::CallResult r = p.run();
  // Checked first so that a fault shows its own text here, not only as one of the violations
  // below.
  EXPECT_NE(r.stop, sim::Stop::kFault) << r.fault;
  EXPECT_EQ(joined(sim::contract_violations(p.scenario, r)), "");
  EXPECT_EQ(fixture::block_of(r).context.host, p.scenario.address);  // the context was built
}

struct Breach {
  const char* name;
  // The block passed in is r.block of the same result, so an edit through either reaches the
  // checker. The base is the block's address in the simulated machine, needed to build pointers to
  // plant.
  std::function<void(uint32_t base, std::vector<uint8_t>& block, sim::CallResult& r)> plant;
  const char* expect;  // a part of the one message; empty: the change is allowed
};

TEST(Contract, EachBreachIsNamed) {
  fixture::Platform p = small_platform();
  // The call runs once and the cases below only copy its result, so they share one starting point
  // and none sees another's damage.
  const sim::CallResult clean = p.run();
  const uint32_t base = p.scenario.address;
  const uint32_t ctx = base + kContextAt;

  const Breach cases[] = {
      {"option byte", [](uint32_t, auto& b, auto&) { b[offsetof(HostBlock, top_bus)] ^= 1; },
       "HostBlock+0x004 (top_bus): 1 byte(s) changed"},
      {"hub link param_y", [](uint32_t, auto& b, auto&) { b[rate_at(2, 0, 1) + offsetof(RateOptions, param_y)] = 7; },
       "(agent_options[2].link_options[0].rate_options[1].param_y[0].enable)"},
      {"socket link param_y",
       [](uint32_t, auto& b, auto&) {
         // Options are otherwise read-only, but param_y of a socket's links may change, in both
         // bytes of an entry. The hub case above plants the same kind of change and is reported.
         b[rate_at(1, 1, 2) + offsetof(RateOptions, param_y) + 3] = 2;
         b[rate_at(0, 0, 0) + offsetof(RateOptions, param_y)] = 1;
       },
       ""},
      {"socket link param_x",
       [](uint32_t, auto& b, auto&) { b[rate_at(0, 1, 0) + offsetof(RateOptions, param_x) + 5] = 9; },
       "(agent_options[0].link_options[1].rate_options[0].param_x[2].value)"},
      {"wild write over a field",
       [](uint32_t, auto& b, auto&) { put32(b, offsetof(HostBlock, ecam_base), 0x11223344); },
       "HostBlock+0x000 (ecam_base): 4 byte(s) changed from 000000e0 to 44332211"},
      {"reserved output byte", [](uint32_t, auto& b, auto&) { b[offsetof(HostBlock, reserved_594) + 2] = 1; },
       "HostBlock+0x596 (reserved_594)"},
      {"output fields",
       [](uint32_t, auto& b, auto&) {
         b[offsetof(HostBlock, reset_kind)] = 2;
         b[offsetof(HostBlock, rate_index)] = 3;
         // 0x1FF keeps both bits of the starting 0x102 and adds others, which the rule on OR-ed
         // bits allows.
         put32(b, offsetof(HostBlock, result_flags), 0x1FF);
       },
       ""},
      {"result_flags cleared", [](uint32_t, auto& b, auto&) { put32(b, offsetof(HostBlock, result_flags), 0x101); },
       "(result_flags): 0x00000102 became 0x00000101; bits are only ever OR-ed in, yet 0x00000002 were cleared"},
      {"early_rev_targets cleared", [](uint32_t, auto& b, auto&) { b[offsetof(HostBlock, early_rev_targets)] = 0; },
       ""},
      {"early_rev_targets set", [](uint32_t, auto& b, auto&) { b[offsetof(HostBlock, early_rev_targets)] = 5; },
       "(early_rev_targets): changed from 0x01 to 0x05; the module may only clear it"},
      {"peers at each other's links",
       [ctx](uint32_t, auto& b, auto&) {
         // ctx already contains kContextAt and so does link_at, hence the subtraction; the sum is
         // the link's address in the machine.
         put32(b, link_at(0, 1) + offsetof(LinkRecord, peer), ctx + link_at(3, 0) - kContextAt);
         put32(b, link_at(3, 0) + offsetof(LinkRecord, peer), ctx + link_at(0, 1) - kContextAt);
       },
       ""},
      {"peer at an agent",
       [ctx](uint32_t, auto& b, auto&) {
         // The second agent record starts at 0x31c + 0x9a = 0x3b6. It lies inside the context, but
         // a peer must be the exact start of a link record.
         put32(b, link_at(0, 1) + offsetof(LinkRecord, peer), ctx + sizeof(AgentRecord));
       },
       "(context.sockets[0].links[1].peer): 0x001003b6 (HostBlock+0x3b6, inside context.sockets[1].signature) "
       "is not the address of a LinkRecord"},
      {"peer inside a link",
       [ctx](uint32_t, auto& b, auto&) {
         // Link 0 of socket 1 starts at 0x3c8, so four bytes on gives 0x3cc, inside its bus field.
         // Being within a link record is not enough.
         put32(b, link_at(2, 0) + offsetof(LinkRecord, peer), ctx + link_at(1, 0) - kContextAt + 4);
       },
       "(context.hubs[0].links[0].peer): 0x001003cc (HostBlock+0x3cc, inside context.sockets[1].links[0].bus)"},
      {"peer outside the block",
       [](uint32_t, auto& b, auto&) { put32(b, link_at(3, 1) + offsetof(LinkRecord, peer), 0xFEE00020); },
       "(context.hubs[1].links[1].peer): 0xfee00020 (outside the HostBlock)"},
      {"owner of another agent",
       [ctx](uint32_t, auto& b, auto&) { put32(b, link_at(1, 0) + offsetof(LinkRecord, owner), ctx); },
       "(context.sockets[1].links[0].owner): 0x0010031c (the record of context.sockets[0]) is not the AgentRecord"},
      {"owner into a link",
       [ctx](uint32_t, auto& b, auto&) {
         put32(b, link_at(2, 1) + offsetof(LinkRecord, owner), ctx + link_at(2, 1) - kContextAt);
       },
       "inside context.hubs[0].links[1].signature) is not the AgentRecord that holds the link"},
      {"null addresses on a call that faulted before its context was built",
       [](uint32_t, auto& b, auto& r) {
         // Zeroed owner, context and host pointers would each be reported after a call that
         // completed. After a fault only the fault itself is expected, since the context may not
         // have been built.
         put32(b, link_at(1, 1) + offsetof(LinkRecord, owner), 0);
         put32(b, agent_at(3) + offsetof(AgentRecord, context), 0);
         put32(b, kContextAt + offsetof(LinkContext, host), 0);
         r.stop = sim::Stop::kFault;
         r.fault = "32-bit read of 0x00001234";
         // Takes off the end event of the completed call, as a faulted call has none; this leaves
         // the fault as the one thing to report.
         r.trace.pop_back();
       },
       "the call faulted: 32-bit read of 0x00001234"},
      {"context pointer",
       [ctx](uint32_t, auto& b, auto&) { put32(b, agent_at(3) + offsetof(AgentRecord, context), ctx + 1); },
       "(context.hubs[1].context): 0x0010031d"},
      {"host pointer",
       [](uint32_t block_base, auto& b, auto&) {
         put32(b, kContextAt + offsetof(LinkContext, host), block_base + 0x15);
       },
       "(context.host): 0x00100015 (HostBlock+0x015, inside agent_options[0].link_options[0].link_ctl_option)"},
      {"reserved record byte",
       [](uint32_t, auto& b, auto&) { b[link_at(1, 0) + offsetof(LinkRecord, reserved_2b) + 3] = 1; },
       "(context.sockets[1].links[0].reserved_2b): a reserved byte was written"},
      {"fault",
       [](uint32_t, auto&, auto& r) {
         r.stop = sim::Stop::kFault;
         r.fault = "16-bit read of 0x00001234";
         r.trace.pop_back();
       },
       "the call faulted: 16-bit read of 0x00001234"},
      {"over budget", [](uint32_t, auto&, auto& r) { r.accesses = sim::kCallAccessBudget + 1; },
       "more than the budget of"},
      {"two ends", [](uint32_t, auto&, auto& r) { r.trace.insert(r.trace.begin(), sim::Event{sim::Event::kHlt}); },
       "the trace has 2 end events"},
      {"wrong end",
       [](uint32_t, auto&, auto& r) {
         // Swaps the final event for the other kind while r.stop keeps its value, so the two
         // disagree whichever way the real call ended.
         r.trace.back().kind = r.trace.back().kind == sim::Event::kHlt ? sim::Event::kSpin : sim::Event::kHlt;
       },
       "end events and ends with"},
  };
  for (const Breach& c : cases) {
    SCOPED_TRACE(c.name);
    sim::CallResult r = clean;
    c.plant(base, r.block, r);
    const std::vector<std::string> v = sim::contract_violations(p.scenario, r);
    if (*c.expect == 0) {
      EXPECT_EQ(joined(v), "");
    } else {
      // The assertion guards v[0] below against an empty list. It also leaves the test function,
      // so the cases after a failing one are not run.
      ASSERT_EQ(v.size(), 1u) << joined(v);
      EXPECT_NE(v[0].find(c.expect), std::string::npos) << v[0];
    }
  }
}

sim::Event write32(unsigned bus, unsigned dev, unsigned fn, unsigned off, uint32_t v) {
  return sim::Event{sim::Event::kCfgWrite, 32, sim::make_bdf(bus, dev, fn), uint16_t(off), 0, 0, v};
}
// The one-byte write to port 0x80 that shows a code. A fatal stop is judged by this byte together
// with the code written to the history register.
sim::Event port(uint8_t v) { return sim::Event{sim::Event::kOut, 8, 0, 0, 0x80, 0, v}; }

// The halt is a proper end only after the platform reset, the fatal loop
// only after a fatal code; anything else leaves a board that hangs.
TEST(Contract, StopsFollowTheirCause) {
  fixture::Platform p = small_platform();
  const sim::CallResult clean = p.run();
  const sim::Event hlt{sim::Event::kHlt}, spin{sim::Event::kSpin};
  // The two writes differ only in bit 0x400, first clear and then set. That rise is what counts as
  // the reset, so the same pair in reverse order is refused.
  const auto reset_low = write32(0, 20, 2, 0xCC, 0x12), reset_high = write32(0, 20, 2, 0xCC, 0x412);
  // The top byte, 0xE1, is the major code. Port 0x80 must show the same byte before the fatal
  // loop, which is why 0xE3 after this write is refused.
  const auto history = write32(0, 20, 1, 0xA0, 0xE105E102);
  const struct {
    const char* name;
    sim::Stop stop;
    // Oldest event first, closing with the event that fits the stop, so that only the cause of the
    // stop is in question. The reset pair must come directly before the halt: one other write in
    // between is enough to fail.
    std::vector<sim::Event> trace;
    const char* expect;
  } cases[] = {
      {"halt after the reset", sim::Stop::kHlt, {port(0xA4), reset_low, reset_high, hlt}, ""},
      {"halt without a reset", sim::Stop::kHlt, {port(0xA4), history, hlt}, "halted without resetting the platform"},
      {"reset bit the wrong way round", sim::Stop::kHlt, {reset_high, reset_low, hlt}, "halted without resetting"},
      {"reset long before the halt",
       sim::Stop::kHlt,
       {reset_low, reset_high, write32(0, 20, 1, 0x9C, 0), hlt},
       "halted without resetting"},
      {"fatal loop after a fatal code", sim::Stop::kSpin, {history, port(0xE1), spin}, ""},
      {"fatal loop without a code",
       sim::Stop::kSpin,
       {port(0xA4), spin},
       "entered the fatal loop without a fatal code"},
      {"post port byte not the major", sim::Stop::kSpin, {history, port(0xE3), spin}, "without a fatal code"},
      {"a progress code for a major",
       sim::Stop::kSpin,
       {write32(0, 20, 1, 0xA0, 0xA4000000), port(0xA4), spin},
       "without a fatal code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::CallResult r = clean;
    r.stop = c.stop;
    // The whole trace is replaced, while the block and access count stay those of the real call
    // and add no messages.
    r.trace = c.trace;
    const std::vector<std::string> v = sim::contract_violations(p.scenario, r);
    if (*c.expect == 0) {
      EXPECT_EQ(joined(v), "");
    } else {
      ASSERT_EQ(v.size(), 1u) << joined(v);
      EXPECT_NE(v[0].find(c.expect), std::string::npos) << v[0];
    }
  }
}

// The machine's own stops, and the budget, on real calls.
TEST(Contract, CallsThatDoNotEndAreReported) {
  {
    fixture::Platform p = small_platform();
    p.machine().set_access_limit(12);
    sim::NativeRoute route;
    const sim::CallResult r = route.call(p.machine(), p.scenario.address, p.scenario.block);
    const std::string v = joined(sim::contract_violations(p.scenario, r));
    // Searches the text instead of comparing all of it, because a call cut off after 12 accesses
    // may break other rules too.
    EXPECT_NE(v.find("the call ran into the machine's access limit: more than 12 hardware accesses"), std::string::npos)
        << v;
  }
  {
    fixture::Platform p = small_platform();
    sim::NativeRoute route;
    const sim::CallResult r = route.call(p.machine(), p.scenario.address, p.scenario.block);
    // Setting the budget one below the measured count puts the call over by exactly one. The full
    // comparison that follows also proves that nothing else is reported.
    const std::string v = joined(sim::contract_violations(p.scenario, r, r.accesses - 1));
    EXPECT_EQ(v, "the call made " + std::to_string(r.accesses) + " hardware accesses, more than the budget of " +
                     std::to_string(r.accesses - 1) + "\n");
  }
}

TEST(Contract, BlockOffsetsAreNamedByField) {
  const struct {
    // An offset in the middle of a field gives the name of the whole field: 0x013 is the third
    // byte of reserved_011. sizeof(HostBlock) is the first offset past the end and gets its own
    // text.
    size_t off;
    const char* name;
  } cases[] = {
      {0x000, "ecam_base"},
      {0x013, "reserved_011"},
      {rate_at(1, 1, 2) + offsetof(RateOptions, param_y) + 1,
       "agent_options[1].link_options[1].rate_options[2].param_y[0].value"},
      {rate_at(3, 0, 0) + offsetof(RateOptions, window_value) + 3,
       "agent_options[3].link_options[0].rate_options[0].window_value"},
      {offsetof(HostBlock, agent_options) + 2 * sizeof(AgentOptions) + offsetof(AgentOptions, reserved_ac) + 1,
       "agent_options[2].reserved_ac"},
      {offsetof(HostBlock, agent_options) + sizeof(AgentOptions) + offsetof(AgentOptions, rev16_settings),
       "agent_options[1].rev16_settings"},
      {offsetof(HostBlock, post_port) + 1, "post_port"},
      {link_at(3, 1) + offsetof(LinkRecord, marked), "context.hubs[1].links[1].marked"},
      {agent_at(1) + offsetof(AgentRecord, node_id), "context.sockets[1].node_id"},
      {kContextAt + offsetof(LinkContext, selected_rate), "context.selected_rate"},
      {offsetof(HostBlock, rate_index), "rate_index"},
      {sizeof(HostBlock), "beyond the HostBlock"},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::host_block_field(unsigned(c.off)), c.name) << c.off;
}

}  // namespace
