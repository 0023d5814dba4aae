#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include "sim/report/contract.h"
#include "tests/support/phase_call.h"

#ifdef LINKINIT_HAVE_EMU
#include <iostream>

#include "emu/compare.h"
#include "emu/emulated.h"
#endif

namespace fixture {

namespace {

// Every whole call is also made by the firmware image on the emulated route,
// on a copy of the machine as it was before the call, and must come out the
// same. A machine with chip models cannot be copied; its calls stay native.
struct EmulatedCheck {
#ifdef LINKINIT_HAVE_EMU
  std::unique_ptr<sim::Machine> twin;

  explicit EmulatedCheck(sim::Machine& m) {
    if (m.model() || !route()) return;
    twin = std::make_unique<sim::Machine>(m.ecam_base(), m.regs(), m.cpu());
    twin->set_access_limit(m.access_limit());
    twin->set_tracing(m.tracing());
  }
  void expect_same(const sim::Scenario& s, const sim::CallResult& native) {
    if (!twin) return;
    const sim::CallResult emulated = route()->call(*twin, s.address, s.block);
    if (std::string diff = emu::first_difference(native, emulated); !diff.empty())
      ADD_FAILURE() << "the native and the emulated route differ: " << diff;
  }
  // One engine for the whole test program; none, with a note, when the
  // image is missing or older than the host build of the module.
  static emu::EmulatedRoute* route() {
    static std::unique_ptr<emu::EmulatedRoute> r = [] {
      std::string why;
      auto img = emu::default_image(&why);
      if (!img) std::cerr << "note: whole calls run natively only: " << why << "\n";
      return img ? std::make_unique<emu::EmulatedRoute>(img) : nullptr;
    }();
    return r.get();
  }
#else
  explicit EmulatedCheck(sim::Machine&) {}
  void expect_same(const sim::Scenario&, const sim::CallResult&) {}
#endif
};

}  // namespace

Platform::Platform() {
  scenario.source = "fixture";
  host().ecam_base = kEcamBase;
  host().top_bus = 0xFF;
  scenario.cpu.apic_base_msr = kApicBase;
}

Platform& Platform::reg(unsigned bus, unsigned dev, unsigned fn, unsigned off, uint32_t value) {
  if (machine_)
    machine_->regs().set32(sim::make_bdf(bus, dev, fn), off, value);
  else
    scenario.regs.set32(sim::make_bdf(bus, dev, fn), off, value);
  return *this;
}

Platform& Platform::function(unsigned bus, unsigned dev, unsigned fn) {
  if (machine_)
    machine_->regs().define(sim::make_bdf(bus, dev, fn));
  else
    scenario.regs.define(sim::make_bdf(bus, dev, fn));
  return *this;
}

sim::Machine& Platform::machine() {
  if (!machine_) machine_ = std::make_unique<sim::Machine>(sim::make_machine(scenario));
  return *machine_;
}

uint32_t Platform::read32(unsigned bus, unsigned dev, unsigned fn, unsigned off) {
  return machine().regs().read32(sim::make_bdf(bus, dev, fn), off);
}

sim::CallResult Platform::run() {
  EmulatedCheck emulated(machine());
  sim::NativeRoute route;
  sim::CallResult r = route.call(machine(), scenario.address, scenario.block);
  emulated.expect_same(scenario, r);
  // Every whole call of every test also answers for the module's memory contract.
  for (const std::string& v : sim::contract_violations(scenario, r)) ADD_FAILURE() << "memory contract: " << v;
  return r;
}

sim::CallResult Platform::run_phase(const std::function<void(linkinit::LinkContext*)>& body) {
  return fixture::call_in_context(machine(), scenario.address, scenario.block, body);
}

std::vector<std::string> lines(const sim::CallResult& r) { return sim::trace_lines(r.trace); }

std::vector<std::string> grep(const sim::CallResult& r, const std::string& prefix) {
  std::vector<std::string> out;
  for (std::string& l : lines(r))
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(std::move(l));
  return out;
}

std::vector<std::string> at(const sim::CallResult& r, const std::string& reg) {
  std::vector<std::string> out;
  for (std::string& l : lines(r))
    if (l.find(" " + reg + " ") != std::string::npos) out.push_back(std::move(l));
  return out;
}

std::vector<uint8_t> port_bytes(const sim::CallResult& r, uint16_t port) {
  std::vector<uint8_t> out;
  for (const sim::PortWrite& p : r.ports)
    if (p.port == port) out.push_back(p.value);
  return out;
}

std::vector<uint32_t> progress_writes(const sim::CallResult& r) {
  std::vector<uint32_t> out;
  const sim::Bdf scratch = sim::make_bdf(0, 20, 1);
  for (const sim::Event& e : r.trace)
    if (e.kind == sim::Event::kCfgWrite && e.bdf == scratch && e.off == 0x9C) out.push_back(uint32_t(e.value));
  return out;
}

const linkinit::HostBlock& block_of(const sim::CallResult& r) {
  return *reinterpret_cast<const linkinit::HostBlock*>(r.block.data());
}

}  // namespace fixture
