// Complete calls of run_link_init per second on the default platform: the
// firmware image under the emulator with its engine reused across calls and
// with a fresh engine for every call, and the native build for comparison.
// The complete call is the third of the platform's boot; the caller makes
// the first two natively, untimed, with their resets.
#include <benchmark/benchmark.h>

#include "core/codes.h"
#include "emu/emulated.h"
#include "emu/report.h"
#include "sim/input/scenario.h"
#include "sim/run/caller.h"

namespace {

const sim::Scenario& platform() {
  static const sim::Scenario s = sim::load_scenario_file(emu::default_platform_path());
  return s;
}

// The caller's route, switched between its calls.
struct Switch : sim::Route {
  sim::Route* to = nullptr;
  const char* name() const override { return to->name(); }
  sim::CallResult call(sim::Machine& m, uint32_t block_phys, std::vector<uint8_t> block) override {
    return to->call(m, block_phys, std::move(block));
  }
};

template <class Timed>
void complete_calls(benchmark::State& state, Timed&& timed) {
  sim::NativeRoute native;
  Switch route;
  uint64_t accesses = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sim::Caller caller(platform(), route);
    route.to = &native;
    caller.call();
    caller.call();
    state.ResumeTiming();
    const sim::CallReport c = timed(caller, route);
    if (c.exit_code != linkinit::progress::kComplete) {
      state.SkipWithError(
          ("call 3 is not complete: " + std::string(sim::stop_name(c.result.stop)) + " " + c.result.fault).c_str());
      break;
    }
    accesses = c.result.accesses;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["accesses"] = double(accesses);
}

std::shared_ptr<const emu::Image> image(benchmark::State& state) {
  std::string why;
  auto img = emu::default_image(&why);
  if (!img) state.SkipWithError(why.c_str());
  return img;
}

void EmulatedCompleteCallReusedEngine(benchmark::State& state) {
  auto img = image(state);
  if (!img) return;
  emu::EmulatedRoute emulated(img);
  complete_calls(state, [&](sim::Caller& caller, Switch& route) {
    route.to = &emulated;
    return caller.call();
  });
  state.counters["instructions"] = double(emulated.last_call().instructions);
}

void EmulatedCompleteCallFreshEngine(benchmark::State& state) {
  auto img = image(state);
  if (!img) return;
  complete_calls(state, [&](sim::Caller& caller, Switch& route) {
    emu::EmulatedRoute emulated(img);
    route.to = &emulated;
    sim::CallReport c = caller.call();
    route.to = nullptr;  // the engine ends with this call
    return c;
  });
}

void NativeCompleteCall(benchmark::State& state) {
  sim::NativeRoute native;
  complete_calls(state, [&](sim::Caller& caller, Switch& route) {
    route.to = &native;
    return caller.call();
  });
}

BENCHMARK(EmulatedCompleteCallReusedEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(EmulatedCompleteCallFreshEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(NativeCompleteCall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
