// trace and replay on --route qemu: one call of a register-file scenario
// booted in QEMU behind the example caller, compared with the native route.
#include <cstdio>
#include <iostream>

#include "sim/base/files.h"
#include "sim/base/hex.h"
#include "sim/engine/trace.h"
#include "sim/input/scenario.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/route.h"

#ifdef LINKINIT_HAVE_QEMU
#include "qemu/boot.h"
#endif

namespace tool {

namespace {

// After the shared statuses of commands.h and image's 6.
constexpr int kExitRoutesDiffer = 7;

#ifdef LINKINIT_HAVE_QEMU
std::string change_line(const qemu::RegisterChange& c) {
  return sim::register_key(c.bdf, c.off) + " " + sim::hex(c.before, 8) + " -> " + sim::hex(c.after, 8);
}
#endif

}  // namespace

int qemu_one_call(const sim::Scenario& scenario, const TraceArgs& a, const std::string& what) {
#ifndef LINKINIT_HAVE_QEMU
  (void)scenario, (void)a, (void)what;
  throw std::runtime_error("--route qemu: this build has no example caller image (LINKINIT_FIRMWARE off)");
#else
  // The debugger is served by the emulator, which a QEMU boot does not use.
  if (gdb_requested()) throw CommandLineError("--gdb debugs the firmware image: it runs on --route emulated, not qemu");
  if (a.json) throw CommandLineError("--route qemu: --json is not available on this route yet");
  if (a.filter.stops() || a.filter.selects())
    throw CommandLineError("--route qemu: the trace filters need the access trace, which QEMU does not give");
  print_warnings(scenario.warnings);
  // A refusal names the file the key came from: a replay's options file, not
  // the command. A replay without one runs on its own defaults.
  const std::string file =
      scenario.source == sim::Scenario().source ? std::string("the replay's defaults (no --options)") : scenario.source;
  if (std::string why = qemu::inexpressible(scenario); !why.empty()) throw sim::InputError(file + ": " + why);
  const std::vector<std::string> cpu = qemu::cpu_differences(scenario);
  if (!cpu.empty() && a.strict)
    throw sim::InputError(file + ": [cpu]: " + cpu.front() + "; --strict refuses a scenario whose processor " +
                          "answers differ from QEMU's");

  qemu::Options opt;
  opt.timeout = std::chrono::milliseconds(long(a.qemu_timeout * 1000));
  qemu::Result r;
  try {
    r = qemu::run(scenario, opt);
  } catch (const qemu::QemuError& e) {
    std::cerr << "linkinit: " << what << ": " << e.what() << "\n";
    return kExitUnavailable;
  }
  const sim::CpuState cpu_of_qemu = qemu::qemu_processor();
  char answers[160];
  std::snprintf(answers, sizeof answers,
                "apic_base_msr 0x%08llx, apic_id 0x%08x, cpuid_b_1 [0x%08x, 0x%08x, 0x%08x, 0x%08x]",
                static_cast<unsigned long long>(cpu_of_qemu.apic_base_msr), cpu_of_qemu.apic_id,
                cpu_of_qemu.cpuid_b_1[0], cpu_of_qemu.cpuid_b_1[1], cpu_of_qemu.cpuid_b_1[2], cpu_of_qemu.cpuid_b_1[3]);
  std::cerr << what << ": QEMU's processor answers: " << answers << "\n";
  for (const std::string& d : cpu) std::cerr << what << ": [cpu] " << d << ": run with QEMU's answer\n";
  const qemu::NativeCall n = qemu::run_native(scenario);

  if (!a.host_out.empty())
    sim::write_output_file(a.host_out, std::string_view(reinterpret_cast<const char*>(r.block.data()), r.block.size()));
  for (const sim::PortWrite& p : r.ports) {
    sim::Event e{};
    e.kind = sim::Event::kOut;
    e.addr = p.port;
    e.value = p.value;
    std::cout << sim::format_event(e) << "\n";
  }
  sim::Event end{};
  end.kind = r.stop == sim::Stop::kRet   ? sim::Event::kRet
             : r.stop == sim::Stop::kHlt ? sim::Event::kHlt
                                         : sim::Event::kSpin;
  std::cout << sim::format_event(end) << "\n";
  for (const qemu::RegisterChange& c : r.changes) std::cout << "changed " << change_line(c) << "\n";
  for (const qemu::RegisterChange& c : r.kept_writes)
    std::cout << "kept " << change_line(c) << "  (a function that does not exist: RAM keeps the write)\n";
  std::cout << std::flush;

  const std::string diff = qemu::first_difference(r, n);
  if (!diff.empty()) {
    std::cerr << what << ": QEMU and the native route differ: " << diff << "\n";
    return kExitRoutesDiffer;
  }
  std::cerr << what << ": the native route agrees: the same post codes, ending, HostBlock and changed registers\n";
  // The same status as the native and emulated routes give the same ending.
  return call_exit_status(r.stop);
#endif
}

}  // namespace tool
