/*
 * Builds the agent layouts and the register space that post-reset tests run on, and cuts a run's
 * trace down to the lines they compare. Both layouts come from one shape, so they share the same
 * socket nodes and local socket. The trace filters stack: writes() takes its lines from
 * accesses(), so what is dropped there is missing from both. status_writes() goes back to the full
 * result for the progress values.
 */
#include "tests/linkcfg/contexts.h"

using namespace linkinit;

namespace topo {

namespace {

// Socket 0 (node 1) runs the module, socket 1 is node 2; ends marked.
topology::Shape shape(uint8_t hub_revision) {
  topology::Shape s;
  s.hub_revision = hub_revision;
  s.socket_node[0] = 1, s.socket_node[1] = 2;
  s.socket0_local = true;
  s.links.mark = true;
  return s;
}

}  // namespace

Agents two_hubs(LinkContext* c, uint8_t hub_revision) { return topology::two_hubs(c, shape(hub_revision)); }

Agents one_hub(LinkContext* c, uint8_t hub_revision) { return topology::one_hub(c, shape(hub_revision)); }

void define_functions(fixture::Platform& p) {
  for (uint8_t bus : kSocketBus) {
    for (unsigned fn : {0, 1, 4, 5}) p.function(bus, 2, fn);
    p.function(bus, 3, 0);
    p.function(bus, 0, 0);
  }
  for (uint8_t bus : kHubBus) {
    for (unsigned fn : {0, 1, 3, 7}) p.function(bus, 13, fn);
    p.function(bus, 14, 0);
    for (unsigned dev : {16, 17})
      for (unsigned fn : {0, 1}) p.function(bus, dev, fn);
    for (unsigned fn : {0, 1, 2}) p.function(bus, 20, fn);
  }
}

std::vector<std::string> accesses(const sim::CallResult& r) {
  std::vector<std::string> out;
  for (std::string& l : fixture::lines(r))
    if (l.find("00:14.1+09c") == std::string::npos && l != "ret") out.push_back(std::move(l));
  return out;
}

std::vector<std::string> writes(const sim::CallResult& r) {
  std::vector<std::string> out;
  for (std::string& l : accesses(r))
    if (l.compare(0, 2, "wr") == 0) out.push_back(std::move(l));
  return out;
}

std::vector<uint32_t> status_writes(const sim::CallResult& r) {
  std::vector<uint32_t> out;
  // The top byte is masked off, so values compare by their low 24 bits alone.
  for (uint32_t v : fixture::progress_writes(r)) out.push_back(v & 0x00FFFFFF);
  return out;
}

}  // namespace topo
