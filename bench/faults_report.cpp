// The full fault campaign on every example (default-platform.toml is the
// built-in default platform): every injection of every kind, natively, with
// the outcome counts per scenario and the injections per second on one core.
//
//   build/bench/faults_report [EXAMPLES_DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/report/faults.h"

namespace {

struct Row {
  std::string name;
  sim::FaultTally tally;
  double seconds = 0;
};

Row run(const sim::Scenario& s, const std::string& name) {
  sim::NativeRoute route;
  Row row{name, {}, 0};
  const auto start = std::chrono::steady_clock::now();
  sim::FaultCampaign campaign(s, route);
  for (const sim::Injection& inj : campaign.space()) row.tally.add(campaign.run(inj));
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return row;
}

int width(sim::FaultOutcome o) { return std::max(8, int(std::string(sim::fault_outcome_name(o)).size())); }

uint64_t count(const sim::FaultTally& t, sim::FaultOutcome o) {
  uint64_t n = 0;
  for (const auto& [kind, row] : t.counts) {
    const auto it = row.find(o);
    n += it == row.end() ? 0 : it->second;
  }
  return n;
}

uint64_t diverged(const sim::FaultTally& t) {
  uint64_t n = 0;
  for (const auto& [kind, d] : t.diverged) n += d;
  return n;
}

void print(const Row& r) {
  std::printf("%-32s %8llu", r.name.c_str(), static_cast<unsigned long long>(r.tally.total()));
  for (sim::FaultOutcome o : sim::kFaultOutcomes)
    std::printf(" %*llu", width(o), static_cast<unsigned long long>(count(r.tally, o)));
  std::printf(" %8llu %8.1f %8.0f\n", static_cast<unsigned long long>(diverged(r.tally)), r.seconds,
              r.tally.total() / r.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : std::string(LINKINIT_SOURCE_DIR) + "/examples";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".toml") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());

  std::printf("%-32s %8s", "scenario", "injected");
  for (sim::FaultOutcome o : sim::kFaultOutcomes) std::printf(" %*s", width(o), sim::fault_outcome_name(o));
  std::printf(" %8s %8s %8s\n", "diverged", "seconds", "per s");
  Row total{"total", {}, 0};
  auto add = [&](const Row& r) {
    print(r);
    for (const auto& [kind, row] : r.tally.counts)
      for (const auto& [o, n] : row) total.tally.counts[kind][o] += n;
    for (const auto& [kind, n] : r.tally.diverged) total.tally.diverged[kind] += n;
    total.seconds += r.seconds;
  };
  for (const std::string& f : files) add(run(sim::load_scenario_file(f), std::filesystem::path(f).filename().string()));
  print(total);
  return 0;
}
