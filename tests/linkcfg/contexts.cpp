#include "contexts.h"

using namespace linkinit;

namespace topo {

namespace {

void blocks(LinkRecord* l, uint8_t bus, uint8_t index, const uint8_t (&dev)[5], const uint8_t (&fn)[5]) {
  l->bus = bus;
  l->index = index;
  l->dev_a = dev[0], l->dev_b = dev[1], l->dev_c = dev[2], l->dev_d = dev[3], l->dev_e = dev[4];
  l->func_a = fn[0], l->func_b = fn[1], l->func_c = fn[2], l->func_d = fn[3], l->func_e = fn[4];
}

void present(AgentRecord* a, uint8_t bus, uint8_t index, uint16_t device_id, uint8_t revision) {
  a->present = 1;
  a->bus = bus;
  a->index = index;
  a->device_id = device_id;
  a->revision = revision;
  a->link_count = 2;
}

}  // namespace

AgentRecord* add_socket(LinkContext* c, unsigned i, uint8_t node_id, bool local) {
  AgentRecord* s = &c->sockets[i];
  present(s, kSocketBus[i], uint8_t(i), 0x2C41, 0x01);
  s->node_id = node_id;
  s->is_local = local;
  blocks(&s->links[0], s->bus, 0, {2, 2, 255, 0, 255}, {1, 0, 255, 0, 255});
  blocks(&s->links[1], s->bus, 1, {2, 2, 255, 0, 255}, {5, 4, 255, 0, 255});
  return s;
}

AgentRecord* add_hub(LinkContext* c, unsigned i, uint8_t revision) {
  AgentRecord* h = &c->hubs[i];
  present(h, kHubBus[i], uint8_t(i), 0x3420, revision);
  blocks(&h->links[0], h->bus, 0, {13, 16, 16, 16, 17}, {0, 0, 1, 1, 1});
  blocks(&h->links[1], h->bus, 1, {13, 17, 16, 16, 17}, {1, 0, 1, 1, 1});
  return h;
}

void connect(LinkRecord* a, LinkRecord* b) {
  const bool a_hub = agent_is_hub(owner_of(a)), b_hub = agent_is_hub(owner_of(b));
  a->active = b->active = 1;
  a->peer = address_of(b);
  b->peer = address_of(a);
  a->marked = b_hub;
  b->marked = a_hub;
}

Agents two_hubs(LinkContext* c, uint8_t hub_revision) {
  Agents g{add_socket(c, 0, 1, true), add_socket(c, 1, 2), add_hub(c, 0, hub_revision), add_hub(c, 1, hub_revision)};
  connect(&g.s0->links[0], &g.s1->links[0]);
  connect(&g.s0->links[1], &g.h0->links[0]);
  connect(&g.s1->links[1], &g.h1->links[0]);
  connect(&g.h0->links[1], &g.h1->links[1]);
  return g;
}

Agents one_hub(LinkContext* c, uint8_t hub_revision) {
  Agents g{add_socket(c, 0, 1, true), add_socket(c, 1, 2), add_hub(c, 0, hub_revision), nullptr};
  connect(&g.s0->links[0], &g.s1->links[0]);
  connect(&g.s0->links[1], &g.h0->links[0]);
  connect(&g.s1->links[1], &g.h0->links[1]);
  return g;
}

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
  for (uint32_t v : fixture::progress_writes(r)) out.push_back(v & 0x00FFFFFF);
  return out;
}

}  // namespace topo
