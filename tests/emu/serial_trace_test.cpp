// The serial trace build: the same module accesses as the release image,
// and a console whose text is the canonical trace of the call.
#include <gtest/gtest.h>

#include <filesystem>

#include "emu/compare.h"
#include "emu/emulated.h"
#include "fuzz/harness.h"
#include "sim/engine/trace.h"
#include "sim/report/contract.h"
#include "sim/run/caller.h"
#include "tests/emu/support.h"
#include "tests/support/fixture.h"

namespace {

// Boots example and generated platforms on the release image and on the serial trace build, and
// requires equal results from both and console text that agrees with the trace. The release result
// is the reference: console_mismatch formats its trace and compares that with what the serial
// route collected. Consoles sits between the caller and the serial route, because a boot makes
// several calls and the text has to be taken after each one. Two further tests cover post codes
// sent to the console's own port and the release image, which collects no text.
const std::string kExamples = LINKINIT_SOURCE_DIR "/examples";

// Any other stop counts as a stop inside an access, for which the console may hold only the first
// part of the trace.
bool ended_normally(const sim::CallResult& r) {
  return r.stop == sim::Stop::kRet || r.stop == sim::Stop::kHlt || r.stop == sim::Stop::kSpin;
}

// The console of a call that ended normally is its whole trace; one that
// stopped inside an access has sent the lines before it.
std::string console_mismatch(const sim::CallResult& release, const std::string& console) {
  const std::string want = sim::format_trace(release.trace);
  // The prefix form also rejects a console longer than the trace, since compare then sees a
  // shorter string on the left. An empty result means a match.
  if (ended_normally(release) ? console == want : want.compare(0, console.size(), console) == 0) return {};
  size_t at = 0;
  while (at < console.size() && at < want.size() && console[at] == want[at]) ++at;
  // The search starts one byte before the mismatch, so a mismatch on a newline still reports the
  // line it ends. With trace "ab\ncd\n" and console "ab\ncx\n", at is 4, the newline is found at 2
  // and both excerpts start at 3.
  const size_t line_start = want.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  return "console differs at byte " + std::to_string(at) + ": got \"" + console.substr(from, 60) + "\", trace has \"" +
         want.substr(from, 60) + "\"";
}

// The serial image under the caller's boot loop, keeping each call's console.
struct Consoles : sim::Route {
  emu::EmulatedRoute& route;
  std::vector<std::string> text;
  explicit Consoles(emu::EmulatedRoute& r) : route(r) {}
  const char* name() const override { return "emulated"; }
  sim::CallResult call(sim::Machine& m, uint32_t block_phys, std::vector<uint8_t> block) override {
    sim::CallResult r = route.call(m, block_phys, std::move(block));
    // Taken before the next call, so that text[i] belongs to call i of the boot.
    text.push_back(route.console());
    return r;
  }
};

TEST(SerialTrace, EveryExampleBootsWithTheReleaseAccessesAndPrintsItsTrace) {
  auto release = emutest::module_image();
  auto debug = emutest::debug_image();
  ASSERT_TRUE(release && debug);
  emu::EmulatedRoute plain(release), serial(debug);
  const std::vector<std::string> files = emutest::example_files();
  ASSERT_FALSE(files.empty());
  sim::CallerOptions opt;
  opt.trace = true;
  size_t calls = 0;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const sim::Scenario s = sim::load_scenario_file(f);
    // New for each file: a shared one would carry over earlier consoles and break the match
    // between text and the calls of this boot.
    Consoles consoles(serial);
    sim::Caller on_release(s, plain, opt), on_debug(s, consoles, opt);
    const sim::BootReport a = on_release.boot(), b = on_debug.boot();
    EXPECT_EQ(a.end, b.end) << a.why << " / " << b.why;
    // The size checks are fatal because the loop below indexes all three lists with one counter.
    ASSERT_EQ(a.calls.size(), b.calls.size());
    ASSERT_EQ(consoles.text.size(), b.calls.size());
    for (size_t i = 0; i < a.calls.size(); ++i) {
      EXPECT_EQ(emu::first_difference(a.calls[i].result, b.calls[i].result), "") << "call " << i + 1;
      EXPECT_EQ(console_mismatch(a.calls[i].result, consoles.text[i]), "") << "call " << i + 1;
      ++calls;
    }
  }
  // Holds only if some example boots in more than one call, so that consoles after the first are
  // compared too.
  EXPECT_GT(calls, files.size());
}

TEST(SerialTrace, GeneratedPlatformsGiveTheReleaseAccessesAndTheirTrace) {
  auto release = emutest::module_image();
  auto debug = emutest::debug_image();
  ASSERT_TRUE(release && debug);
  emu::EmulatedRoute plain(release), serial(debug);
  const auto all = emutest::generated_inputs();
  // The first 150 inputs are random bytes, so a larger count shows that the seed files were found.
  ASSERT_GT(all.size(), 150u);
  size_t stopped_in_access = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const sim::Scenario s = fuzz::run_input(all[i]).scenario;
    // Each route gets its own machine, so the second call starts from the scenario and not from
    // registers the first call has written.
    sim::Machine a = sim::make_machine(s), b = sim::make_machine(s);
    a.set_access_limit(sim::kCallAccessBudget + 1);
    b.set_access_limit(sim::kCallAccessBudget + 1);
    const sim::CallResult r = plain.call(a, s.address, s.block);
    const sim::CallResult d = serial.call(b, s.address, s.block);
    stopped_in_access += !ended_normally(r);
    EXPECT_EQ(emu::first_difference(r, d), "") << "input " << i << ":\n" << fuzz::scenario_toml(s);
    EXPECT_EQ(console_mismatch(r, serial.console()), "") << "input " << i << ":\n" << fuzz::scenario_toml(s);
  }
  // At least one input must end normally, or the comparison of a whole console would never have
  // run here.
  EXPECT_LT(stopped_in_access, all.size());
}

// The module's own post codes on the UART's data port are events of the
// module and appear in the trace; only the console's accesses are hidden.
TEST(SerialTrace, PostCodesOnTheUartPortStayEvents) {
  auto debug = emutest::debug_image();
  ASSERT_TRUE(debug);
  // The override below uses this same address. If the build placed the console elsewhere, the two
  // uses of the port would no longer meet and the test would prove nothing.
  ASSERT_EQ(debug->absolute("SERIAL_UART_BASE"), 0x3F8u);
  emu::EmulatedRoute serial(debug);
  sim::Scenario s = sim::load_scenario_file(kExamples + "/register-file/two-sockets-two-hubs.toml");
  s.host().post_port_override = 1;
  s.host().post_port = 0x3F8;
  sim::Machine a = sim::make_machine(s), b = sim::make_machine(s);
  const sim::CallResult native = sim::NativeRoute().call(a, s.address, s.block);
  const sim::CallResult d = serial.call(b, s.address, s.block);
  EXPECT_EQ(emu::first_difference(native, d), "");
  // Shows that post codes really went out on the shared port; two traces without them would also
  // compare equal.
  EXPECT_FALSE(fixture::port_bytes(d, 0x3F8).empty());
  EXPECT_EQ(console_mismatch(native, serial.console()), "");
}

// The release image has no console: nothing is collected.
TEST(SerialTrace, ReleaseImageHasNoConsole) {
  auto release = emutest::module_image();
  ASSERT_TRUE(release);
  EXPECT_EQ(release->absolute("SERIAL_UART_BASE"), 0u);
  emu::EmulatedRoute plain(release);
  const sim::Scenario s = sim::load_scenario_file(kExamples + "/register-file/two-sockets-two-hubs.toml");
  sim::Machine m = sim::make_machine(s);
  // The trace shows that the call ran, which gives the empty console below its meaning.
  EXPECT_FALSE(plain.call(m, s.address, s.block).trace.empty());
  EXPECT_EQ(plain.console(), "");
}

}  // namespace
