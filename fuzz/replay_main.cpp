// Replays fuzz inputs through the same harness as the fuzzer, without
// libFuzzer: for any compiler, for the seed corpus and the regression inputs
// on every test run, and to turn one input into a scenario file.
//
//   linkinit_fuzz_replay [--scenario-out FILE] [--trace] INPUT|DIR...
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error(p.string() + ": cannot open the input");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_out;
  bool trace = false;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--scenario-out" && i + 1 < argc) {
      scenario_out = argv[++i];
    } else if (a == "--trace") {
      trace = true;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "usage: linkinit_fuzz_replay [--scenario-out FILE] [--trace] INPUT|DIR...\n";
      return 2;
    } else if (fs::is_directory(a)) {
      std::vector<fs::path> in_dir;
      for (const auto& e : fs::directory_iterator(a))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') in_dir.push_back(e.path());
      std::sort(in_dir.begin(), in_dir.end());
      inputs.insert(inputs.end(), in_dir.begin(), in_dir.end());
    } else {
      inputs.emplace_back(a);
    }
  }
  if (inputs.empty()) {
    std::cerr << "linkinit_fuzz_replay: no inputs\n";
    return 2;
  }
  if (!scenario_out.empty() && inputs.size() != 1) {
    std::cerr << "linkinit_fuzz_replay: --scenario-out takes exactly one input\n";
    return 2;
  }

  size_t broken = 0;
  for (const fs::path& p : inputs) {
    std::vector<uint8_t> data;
    try {
      data = read_all(p);
    } catch (const std::exception& e) {
      std::cerr << "linkinit_fuzz_replay: " << e.what() << "\n";
      return 2;
    }
    if (scenario_out.empty() && !trace && fuzz::contract_violations_of(data).empty()) continue;
    const fuzz::Run r = fuzz::run_input(data);
    if (!scenario_out.empty()) {
      std::ofstream out(scenario_out, std::ios::binary);
      out << "# The platform of the fuzz input " << p.filename().string() << "\n" << fuzz::scenario_toml(r.scenario);
      if (!out) {
        std::cerr << "linkinit_fuzz_replay: " << scenario_out << ": cannot write\n";
        return 2;
      }
    }
    if (trace) std::cout << sim::format_trace(r.result.trace);
    if (r.violations.empty()) continue;
    ++broken;
    std::cerr << p.string() << ": " << sim::stop_name(r.result.stop) << " after " << r.result.accesses
              << " accesses\n";
    for (const std::string& v : r.violations) std::cerr << "  memory contract: " << v << "\n";
  }
  std::cerr << "linkinit_fuzz_replay: " << inputs.size() << " input(s), " << broken
            << " broke the memory contract\n";
  return broken ? 1 : 0;
}
