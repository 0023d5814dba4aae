// Complete calls and complete boot cycles per second on the default
// platform, natively, with the machine's trace off and on.
#include <benchmark/benchmark.h>

#include "core/codes.h"
#include "sim/engine/native.h"
#include "sim/models/default_platform.h"
#include "sim/run/caller.h"

namespace {

const sim::Scenario& default_platform() {
  static const sim::Scenario s = sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName);
  return s;
}

// A converged platform called again runs every phase and asks for no reset,
// so each timed call is a complete one.
void CompleteCall(benchmark::State& state) {
  sim::NativeRoute route;
  sim::Caller caller(default_platform(), route, sim::CallerOptions{8, false, state.range(0) != 0});
  if (caller.boot().end != sim::BootEnd::kComplete) {
    state.SkipWithError("the default platform does not boot");
    return;
  }
  uint64_t accesses = 0;
  for (auto _ : state) {
    const sim::CallReport c = caller.call();
    if (c.exit_code != linkinit::progress::kComplete || c.reset_kind != 0) {
      state.SkipWithError("a call of the converged platform is not complete");
      break;
    }
    accesses = c.result.accesses;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["accesses"] = double(accesses);
}

// Power-on to a complete call: the machine and its models made from the
// scenario, then the three calls with their resets.
void BootCycle(benchmark::State& state) {
  sim::NativeRoute route;
  const bool tracing = state.range(0) != 0;
  for (auto _ : state) {
    sim::Caller caller(default_platform(), route, sim::CallerOptions{8, false, tracing});
    const sim::BootReport r = caller.boot();
    if (r.end != sim::BootEnd::kComplete || r.calls.size() != 3) {
      state.SkipWithError(("the default platform did not boot in three calls: " + r.why).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(CompleteCall)->ArgName("tracing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BootCycle)->ArgName("tracing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
