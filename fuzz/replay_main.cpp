// Replays fuzz inputs through the same harness as the fuzzer, without
// libFuzzer: for any compiler, for the seed corpus and the regression inputs
// on every test run, to turn one input into a scenario file, and to run a
// corpus on the firmware image under the emulator against the native build.
//
//   linkinit_fuzz_replay [--scenario-out FILE] [--trace] [--compare-emulated] [--coverage FILE] INPUT|DIR...
//
// --coverage runs every input on the image and writes the line coverage of
// its code as an lcov tracefile.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#ifdef LINKINIT_HAVE_EMU
#include "emu/compare.h"
#include "emu/coverage.h"
#include "emu/emulated.h"
#include "emu/report.h"
#endif
#include "sim/base/files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: linkinit_fuzz_replay [--scenario-out FILE] [--trace] [--compare-emulated] [--coverage FILE] "
    "INPUT|DIR...\n";

// Opened in binary so that no byte is translated on the way in. An unreadable path throws, which
// main turns into exit status 2; an empty file gives an empty vector, still a usable input because
// the harness reads missing bytes as 0.
std::vector<uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error(p.string() + ": cannot open the input");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Builds without the emulator always throw here, so --compare-emulated and --coverage end with
// status 2 there instead of being silently ignored. Pass profile as true for a route that
// write_coverage will read.
std::unique_ptr<sim::Route> emulated_route(bool profile = false) {
#ifdef LINKINIT_HAVE_EMU
  std::string why;
  auto image = emu::default_image(&why);
  if (!image) throw std::runtime_error("no firmware image: " + why);
  emu::Options opt;
  opt.profile = profile;
  return std::make_unique<emu::EmulatedRoute>(image, opt);
#else
  (void)profile;
  throw std::runtime_error("this build has no emulated route");
#endif
}

// The first way the two routes differ on one input, or an empty string.
std::string compare_routes(const fuzz::Run& native, const fuzz::Run& emulated) {
#ifdef LINKINIT_HAVE_EMU
  // Only the call results are compared; the violations of the two runs are not looked at here.
  return emu::first_difference(native.result, emulated.result);
#else
  (void)native, (void)emulated;
  return {};
#endif
}

// The lcov tracefile of what the inputs executed on the image.
void write_coverage(const std::string& out, sim::Route& route) {
#ifdef LINKINIT_HAVE_EMU
  // The cast is unchecked: it holds because main passes only a route made by emulated_route, whose
  // concrete type is EmulatedRoute.
  auto& r = static_cast<emu::EmulatedRoute&>(route);
  const emu::LineMap map = emu::LineMap::load(emu::elf_path_for(r.image().bin_path()), r.image());
  sim::write_output_file(out, map.lcov(r.profile(), "fuzz_corpus"));
  size_t hit = 0;
  const auto lines = map.lines(r.profile());
  // Each comparison adds 0 or 1, so line counts of 3, 0 and 1 report 2 of 3 lines.
  for (const auto& l : lines) hit += l.count != 0;
  std::cerr << "linkinit_fuzz_replay: " << hit << " of " << lines.size() << " lines of the image's code, in " << out
            << "\n";
#else
  (void)out, (void)route;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_out, coverage;
  bool trace = false, compare = false;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option given last, without its value, fails this test and falls through to the usage
    // error below.
    if (a == "--scenario-out" && i + 1 < argc) {
      scenario_out = argv[++i];
    } else if (a == "--trace") {
      trace = true;
    } else if (a == "--compare-emulated") {
      compare = true;
    } else if (a == "--coverage" && i + 1 < argc) {
      coverage = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << kUsage;
      return 2;
    } else if (fs::is_directory(a)) {
      std::vector<fs::path> in_dir;
      // Subdirectories are not entered and dot files are skipped. Iteration order is unspecified,
      // hence the sort, done per directory so that the order of the arguments is kept.
      for (const auto& e : fs::directory_iterator(a))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') in_dir.push_back(e.path());
      std::sort(in_dir.begin(), in_dir.end());
      inputs.insert(inputs.end(), in_dir.begin(), in_dir.end());
    } else {
      inputs.emplace_back(a);
    }
  }
  if (inputs.empty()) {
    std::cerr << "linkinit_fuzz_replay: no inputs\n" << kUsage;
    return 2;
  }
  // Directories are already expanded, so one holding a single file passes. Each input would
  // truncate the same output file, leaving only the last scenario.
  if (!scenario_out.empty() && inputs.size() != 1) {
    std::cerr << "linkinit_fuzz_replay: --scenario-out takes exactly one input\n";
    return 2;
  }

  std::unique_ptr<sim::Route> emulated, covering;
  size_t broken = 0, differ = 0;
  try {
    // Kept apart from the comparison route, so with both options each input runs twice on the
    // image and only these runs are profiled.
    if (!coverage.empty()) {
      sim::check_paths({}, {coverage});
      covering = emulated_route(true);
    }
    if (compare) emulated = emulated_route();
    for (const fs::path& p : inputs) {
      const std::vector<uint8_t> data = read_all(p);
      // Must come before the early continue below, or inputs that keep the contract would be
      // missing from the coverage. The result is dropped; only the profile matters.
      if (covering) fuzz::run_input(data, *covering);
      // With no other output wanted, the cheaper check decides; only an input that breaks the
      // contract is run again in full, for its stop and access count.
      if (scenario_out.empty() && !trace && !compare && fuzz::contract_violations_of(data).empty()) continue;
      const fuzz::Run r = fuzz::run_input(data);
      if (!scenario_out.empty()) {
        std::ofstream out(scenario_out, std::ios::binary);
        out << "# The platform of the fuzz input " << p.filename().string() << "\n" << fuzz::scenario_toml(r.scenario);
        if (!out) throw std::runtime_error(scenario_out + ": cannot write");
      }
      if (trace) std::cout << sim::format_trace(r.result.trace);
      // A breach is counted and the loop goes on, so one run reports every broken input.
      if (!r.violations.empty()) {
        ++broken;
        std::cerr << p.string() << ": " << sim::stop_name(r.result.stop) << " after " << r.result.accesses
                  << " accesses\n";
        for (const std::string& v : r.violations) std::cerr << "  memory contract: " << v << "\n";
      }
      if (emulated) {
        const std::string diff = compare_routes(r, fuzz::run_input(data, *emulated));
        if (!diff.empty()) {
          ++differ;
          std::cerr << p.string() << ": the firmware image differs from the native build: " << diff << "\n";
        }
      }
    }
    // Written once, after the last input; an exception on any input skips it.
    if (covering) write_coverage(coverage, *covering);
  } catch (const std::exception& e) {
    std::cerr << "linkinit_fuzz_replay: " << e.what() << "\n";
    return 2;
  }
  std::cerr << "linkinit_fuzz_replay: " << inputs.size() << " input(s), " << broken << " broke the memory contract";
  if (compare) std::cerr << ", " << differ << " ran differently on the firmware image";
  std::cerr << "\n";
  // Status 1 means a breach or a difference was found; 2 is kept for runs that could not be
  // carried out.
  return broken || differ ? 1 : 0;
}
