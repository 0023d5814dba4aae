#include "fixture.h"

#include <gtest/gtest.h>

#include "contract.h"

namespace fixture {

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
  sim::NativeRoute route;
  sim::CallResult r = route.call(machine(), scenario.address, scenario.block);
  // Every whole call of every test also answers for the module's memory contract.
  for (const std::string& v : sim::contract_violations(scenario, r)) ADD_FAILURE() << "memory contract: " << v;
  return r;
}

sim::CallResult Platform::run_phase(const std::function<void(linkinit::LinkContext*)>& body) {
  return sim::call_in_context(machine(), scenario.address, scenario.block, body);
}

std::vector<std::string> lines(const sim::CallResult& r) { return sim::trace_lines(r.trace); }

std::vector<std::string> grep(const sim::CallResult& r, const std::string& prefix) {
  std::vector<std::string> out;
  for (std::string& l : lines(r))
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(std::move(l));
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
