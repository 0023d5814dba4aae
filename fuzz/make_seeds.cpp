// The seed corpus: one fuzz input per register-file example, starting where
// the example starts; for examples on chip models, one per call of a boot;
// and two bare platforms (every function present, registers reading 0, or
// all ones).
//
//   linkinit_fuzz_seeds OUTDIR SCENARIO...
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "fuzz/harness.h"
#include "sim/run/caller.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kBootCalls = 4;

bool write(const fs::path& p, const std::vector<uint8_t>& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(out);
}

// Every function on the sockets' and hubs' buses present, the second hub on
// bus 0x40, each register reading the same byte four times, options zero.
std::vector<uint8_t> bare_platform(uint8_t register_byte) {
  sim::Scenario s;
  s.host().ecam_base = fuzz::kEcamBase;
  s.host().top_bus = 0xFF;
  s.cpu.apic_base_msr = fuzz::kApicBase | 0x900;  // enabled, the bootstrap processor
  const std::vector<uint8_t> page(sim::RegisterFile::kFunctionSize, register_byte);
  for (unsigned bus : {0x00, 0x40, 0xFE, 0xFF})
    for (unsigned dev = 0; dev < 32; ++dev)
      for (unsigned fn = 0; fn < 8; ++fn) s.regs.set_bytes(sim::make_bdf(bus, dev, fn), 0, page.data(), page.size());
  s.regs.set32(sim::make_bdf(0, 20, 0), 0x160, 0x4040);
  return fuzz::input_for(s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: linkinit_fuzz_seeds OUTDIR SCENARIO...\n";
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  bool ok = write(dir / "bare-zero", bare_platform(0)) && write(dir / "bare-ones", bare_platform(0xFF));
  for (int i = 2; i < argc; ++i) {
    try {
      const sim::Scenario s = sim::load_scenario_file(argv[i]);
      // Named after the example's folder and file, which may repeat alone.
      const fs::path p = argv[i];
      const std::string name = p.parent_path().filename().string() + "-" + p.stem().string();
      if (!s.platform) {
        ok &= write(dir / name, fuzz::input_for(s));
        continue;
      }
      // Chip models change across a boot: one seed for the start of each
      // call, up to the call after the complete one.
      sim::NativeRoute route;
      sim::Caller caller(s, route);
      for (unsigned n = 1; n <= kBootCalls; ++n) {
        ok &= write(dir / (name + "-call" + std::to_string(n)),
                    fuzz::input_for(caller.block(), caller.machine(), caller.block_address()));
        const sim::CallReport c = caller.call();
        if (c.result.stop != sim::Stop::kRet && c.reset != sim::ResetDone::kModule) break;
      }
    } catch (const std::exception& e) {
      // A scenario the loader refuses is not a seed; the loader's own tests cover it.
      std::cerr << "linkinit_fuzz_seeds: skipped " << e.what() << "\n";
    }
  }
  if (!ok) std::cerr << "linkinit_fuzz_seeds: cannot write into " << dir << "\n";
  return ok ? 0 : 1;
}
