// The hardware seam on the host: each thread has its current machine and the
// block memory of the running call. The halt, the endless loop and a fault
// end the call by jumping back to where it started; the module's frames hold
// nothing that needs unwinding.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "entry/entry.h"
#include "platform/hw.h"
#include "sim/base/hex.h"
#include "sim/engine/native.h"

namespace sim {

namespace {

struct Binding {
  Machine* machine;
  uint8_t* block;
  uint32_t block_phys;
  uint32_t block_size;
  std::jmp_buf exit;
};

thread_local Binding* current = nullptr;

// A halt, a reset or a stopped machine ends the call where it is, as the
// hardware does; the module's frames hold nothing that needs destroying.
[[noreturn]] void leave() { std::longjmp(current->exit, 1); }  // NOLINT(cert-err52-cpp)

Machine& machine() { return *current->machine; }

inline void check() {
  if (current->machine->stopped()) leave();
}

template <class Body>
CallResult run_bound(Machine& m, uint32_t block_phys, std::vector<uint8_t> block, Body&& body) {
  m.begin_call();
  Binding b{&m, block.data(), block_phys, uint32_t(block.size()), {}};
  Binding* outer = current;
  current = &b;
  if (setjmp(b.exit) == 0) {  // NOLINT(cert-err52-cpp): see leave()
    body();
    m.end(Stop::kRet);
  }
  current = outer;
  CallResult r;
  r.stop = m.stop();
  r.fault = m.fault_reason();
  r.trace = m.take_events();
  r.block = std::move(block);
  r.ports = m.port_writes();
  r.tail = m.tail();
  r.accesses = m.accesses();
  return r;
}

}  // namespace

NativeRoute::NativeRoute() : entry_(run_link_init) {}

CallResult NativeRoute::call(Machine& m, uint32_t block_phys, std::vector<uint8_t> block) {
  return run_bound(m, block_phys, std::move(block), [&] { entry_(block_phys); });
}

}  // namespace sim

namespace linkinit::hw {

using sim::check;
using sim::current;
using sim::machine;

uint8_t load8(uint32_t addr) {
  const uint32_t v = machine().load(addr, 1);
  check();
  return uint8_t(v);
}
uint16_t load16(uint32_t addr) {
  const uint32_t v = machine().load(addr, 2);
  check();
  return uint16_t(v);
}
uint32_t load32(uint32_t addr) {
  const uint32_t v = machine().load(addr, 4);
  check();
  return v;
}
void store8(uint32_t addr, uint8_t value) {
  machine().store(addr, 1, value);
  check();
}
void store16(uint32_t addr, uint16_t value) {
  machine().store(addr, 2, value);
  check();
}
void store32(uint32_t addr, uint32_t value) {
  machine().store(addr, 4, value);
  check();
}
void out8(uint16_t port, uint8_t value) {
  machine().out8(port, value);
  check();
}
uint64_t rdmsr(uint32_t msr) {
  const uint64_t v = machine().rdmsr(msr);
  check();
  return v;
}
void wrmsr(uint32_t msr, uint64_t value) {
  machine().wrmsr(msr, value);
  check();
}
CpuidResult cpuid(uint32_t leaf, uint32_t subleaf) {
  const auto r = machine().cpuid(leaf, subleaf);
  check();
  return CpuidResult{r[0], r[1], r[2], r[3]};
}
void halt() {
  machine().end(sim::Stop::kHlt);
  sim::leave();
}
void spin() {
  machine().end(sim::Stop::kSpin);
  sim::leave();
}

// Records hold physical addresses; on the host only the block's own range
// has memory behind it.
void* phys_to_ptr(uint32_t phys) {
  if (phys == 0) return nullptr;
  const uint32_t rel = phys - current->block_phys;
  if (rel < current->block_size) return current->block + rel;
  machine().fault("the module followed the address " + sim::hex0x(phys, 8) + ", which is outside the HostBlock");
  sim::leave();
}

uint32_t ptr_to_phys(const void* ptr) {
  if (ptr == nullptr) return 0;
  const auto* p = static_cast<const uint8_t*>(ptr);
  if (p >= current->block && p < current->block + current->block_size)
    return current->block_phys + uint32_t(p - current->block);
  machine().fault("the module took the address of memory outside the HostBlock");
  sim::leave();
}

}  // namespace linkinit::hw
