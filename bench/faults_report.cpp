// The full fault campaign on every example (default-platform.toml is the
// built-in default platform): every injection of every kind, on the native
// route and on the firmware image under the emulator, with the outcome and
// cause counts per scenario and each route's injections per second on one
// core, measured in the same run.
//
//   build/bench/faults_report [--sample N] [--route native|emulated|both] [EXAMPLES_DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/report/faults.h"
#ifdef LINKINIT_HAVE_EMU
#include "emu/emulated.h"
#include "emu/image.h"
#endif

namespace {

// Parses the arguments, collects the .toml files of one folder, builds the chosen routes, and then
// runs the scenarios on each route in turn. One scenario's campaign fills one Row, which is
// printed and added to a total Row of the same type, printed last. The head and the rows walk the
// same outcome and cause lists with the same width rule, so a change to one must be made in the
// other. A bad argument or a lacking firmware image ends the process before a campaign starts.
struct Row {
  std::string name;
  sim::FaultTally tally;
  sim::FaultOutcome reference = sim::FaultOutcome::kComplete;
  double seconds = 0;
};

// The clock starts before the campaign is built, so the seconds include the constructor and the
// reference outcome as well as the injections, but not the loading of the scenario, which main did
// to make the argument.
Row run(const sim::Scenario& s, const std::string& name, sim::Route& route, uint64_t sample) {
  Row row{name, {}, sim::FaultOutcome::kComplete, 0};
  const auto start = std::chrono::steady_clock::now();
  sim::FaultCampaign campaign(s, route);
  row.reference = campaign.reference_outcome();
  // A sample of 0, main's default, stands for the full campaign.
  for (const sim::Injection& inj : sim::select_injections(campaign.space(), {}, sample))
    row.tally.add(campaign.run(inj));
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return row;
}

// Sums one outcome over the injection kinds. A kind that never had this outcome may have no entry,
// and the tally is const, so the lookup is a find that counts a missing entry as 0.
uint64_t count(const sim::FaultTally& t, sim::FaultOutcome o) {
  uint64_t n = 0;
  for (const auto& [kind, row] : t.counts) {
    const auto it = row.find(o);
    n += it == row.end() ? 0 : it->second;
  }
  return n;
}

template <class M>
uint64_t sum(const M& m) {
  uint64_t n = 0;
  for (const auto& [k, v] : m) n += v;
  return n;
}

// The same walk as count, over the causes of divergence.
uint64_t cause(const sim::FaultTally& t, sim::DivergenceCause c) {
  uint64_t n = 0;
  for (const auto& [kind, row] : t.causes) {
    const auto it = row.find(c);
    n += it == row.end() ? 0 : it->second;
  }
  return n;
}

// A count column is as wide as its title but at least 8 characters: a 5-letter name gives 8, a
// 12-letter name 12. The last column is injections divided by seconds, so 50 in 0.5 s print as
// 100.
void print(const Row& r) {
  std::printf("%-32s %8llu", r.name.c_str(), static_cast<unsigned long long>(r.tally.total()));
  for (sim::FaultOutcome o : sim::kFaultOutcomes)
    std::printf(" %*llu", std::max(8, int(std::strlen(sim::fault_outcome_name(o)))),
                static_cast<unsigned long long>(count(r.tally, o)));
  std::printf(" %13llu %8llu", static_cast<unsigned long long>(sum(r.tally.as_reference)),
              static_cast<unsigned long long>(sum(r.tally.diverged)));
  for (sim::DivergenceCause c : sim::kDivergenceCauses)
    std::printf(" %*llu", std::max(8, int(std::strlen(sim::divergence_cause_name(c)))),
                static_cast<unsigned long long>(cause(r.tally, c)));
  std::printf(" %8.1f %8.0f\n", r.seconds, r.tally.total() / r.seconds);
}

void head() {
  std::printf("%-32s %8s", "scenario", "injected");
  for (sim::FaultOutcome o : sim::kFaultOutcomes)
    std::printf(" %*s", std::max(8, int(std::strlen(sim::fault_outcome_name(o)))), sim::fault_outcome_name(o));
  std::printf(" %13s %8s", "as clean boot", "diverged");
  for (sim::DivergenceCause c : sim::kDivergenceCauses)
    std::printf(" %*s", std::max(8, int(std::strlen(sim::divergence_cause_name(c)))), sim::divergence_cause_name(c));
  std::printf(" %8s %8s\n", "seconds", "per s");
}

// Adds the tallies and the seconds; the name and the reference outcome of total stay as they are.
// Indexing creates a kind that total has not met yet with a count of 0, so total can start empty.
void add(Row& total, const Row& r) {
  for (const auto& [kind, row] : r.tally.counts)
    for (const auto& [o, n] : row) total.tally.counts[kind][o] += n;
  for (const auto& [kind, n] : r.tally.as_reference) total.tally.as_reference[kind] += n;
  for (const auto& [kind, n] : r.tally.diverged) total.tally.diverged[kind] += n;
  for (const auto& [kind, row] : r.tally.causes)
    for (const auto& [c, n] : row) total.tally.causes[kind][c] += n;
  total.seconds += r.seconds;
}

// Does not return, and main relies on that: it uses the image after the null check without a
// branch of its own.
[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "faults_report: %s\nusage: faults_report [--sample N] [--route native|emulated|both] [DIR]\n",
               why);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = std::string(LINKINIT_SOURCE_DIR) + "/examples", which = "both";
  uint64_t sample = 0;
  // An option that takes a value is matched only when another argument follows, so a trailing
  // --sample ends as an unknown argument.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sample" && i + 1 < argc) {
      char* end = nullptr;
      sample = std::strtoull(argv[++i], &end, 10);
      // A character left at end refuses input such as 10x. Zero is refused because it already
      // means no limit.
      if (!end || *end || sample == 0) usage("--sample: expected a count of at least 1");
    } else if (a == "--route" && i + 1 < argc) {
      which = argv[++i];
      if (which != "native" && which != "emulated" && which != "both")
        usage("--route: expected native, emulated or both");
    } else if (!a.empty() && a[0] != '-') {
      dir = a;
    } else {
      usage(("unknown argument " + a).c_str());
    }
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".toml") files.push_back(e.path().string());
  // The directory iterator gives no fixed order; sorting makes the rows of each route and of
  // repeated runs come in the same order.
  std::sort(files.begin(), files.end());

  std::vector<std::pair<std::string, std::unique_ptr<sim::Route>>> routes;
  if (which != "emulated") routes.emplace_back("native", std::make_unique<sim::NativeRoute>());
#ifdef LINKINIT_HAVE_EMU
  // With both routes asked for, a lacking image ends the program instead of leaving the native
  // route to run alone.
  if (which != "native") {
    std::string why;
    auto img = emu::default_image(&why);
    if (!img) usage(("the emulated route has no firmware image: " + why).c_str());
    routes.emplace_back("emulated", std::make_unique<emu::EmulatedRoute>(img));
  }
#else
  // In a build without the emulator, both means the native route alone; only an explicit request
  // for the emulated one is refused.
  if (which == "emulated") usage("this build has no emulated route");
#endif
  for (auto& [name, route] : routes) {
    std::printf("route %s%s\n", name.c_str(),
                sample ? (", at most " + std::to_string(sample) + " of each kind").c_str() : "");
    head();
    Row total{"total", {}, sim::FaultOutcome::kComplete, 0};
    for (const std::string& f : files) {
      const Row r = run(sim::load_scenario_file(f), std::filesystem::path(f).filename().string(), *route, sample);
      print(r);
      add(total, r);
    }
    print(total);
    std::printf("\n");
  }
  return 0;
}
