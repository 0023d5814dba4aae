/*
 * Runs a test's callable in the place of the module's entry. The entry given to the route receives
 * only the block address, so call_in_context leaves the machine and the body in a thread-local
 * pointer, and run_body picks them up once it has prepared the context. The pointer must stay set
 * until the route returns.
 */
#include "tests/support/phase_call.h"

#include <cstring>

#include "context/context.h"

namespace fixture {

namespace {

struct Phase {
  sim::Machine* machine;
  const std::function<void(linkinit::LinkContext*)>* body;
};
thread_local const Phase* current = nullptr;

void run_body(uint32_t block_phys) {
  auto* h = linkinit::record_at<linkinit::HostBlock>(block_phys);
  linkinit::LinkContext* c = &h->context;
  std::memset(c, 0, sizeof *c);
  linkinit::init_context(c, h);
  current->machine->clear_events();
  (*current->body)(c);
}

}  // namespace

sim::CallResult call_in_context(sim::Machine& m, uint32_t block_phys, std::vector<uint8_t> block,
                                const std::function<void(linkinit::LinkContext*)>& body) {
  const Phase phase{&m, &body};
  // Kept so that a call made from within a body gives the outer phase back when it ends.
  const Phase* outer = current;
  current = &phase;
  sim::NativeRoute route(run_body);
  sim::CallResult r = route.call(m, block_phys, std::move(block));
  current = outer;
  return r;
}

}  // namespace fixture
