#include "hubs.h"

#include <cstdio>

using namespace linkinit;

namespace hubs {

namespace {

struct Place {
  uint8_t dev, fn;
};

void blocks(LinkRecord* l, uint8_t bus, uint8_t index, Place a, Place b, Place cd, Place e) {
  l->bus = bus;
  l->index = index;
  l->dev_a = a.dev, l->func_a = a.fn;
  l->dev_b = b.dev, l->func_b = b.fn;
  l->dev_c = cd.dev, l->func_c = cd.fn;
  l->dev_d = cd.dev, l->func_d = cd.fn;
  l->dev_e = e.dev, l->func_e = e.fn;
}

void present(AgentRecord* a, uint8_t bus, unsigned index, uint16_t device_id, uint8_t revision, uint8_t node_id) {
  a->present = 1;
  a->bus = bus;
  a->index = uint8_t(index);
  a->device_id = device_id;
  a->revision = revision;
  a->node_id = node_id;
  a->link_count = 2;
}

}  // namespace

AgentRecord* add_socket(LinkContext* c, unsigned i, uint8_t node_id, bool local, uint16_t device_id, uint8_t revision) {
  AgentRecord* s = &c->sockets[i];
  present(s, kSocketBus[i], i, device_id, revision, node_id);
  s->is_local = local;
  blocks(&s->links[0], s->bus, 0, {2, 1}, {2, 0}, {0, 0}, {255, 255});
  blocks(&s->links[1], s->bus, 1, {2, 5}, {2, 4}, {0, 0}, {255, 255});
  s->links[0].dev_c = s->links[1].dev_c = 255;
  return s;
}

AgentRecord* add_hub(LinkContext* c, unsigned i, uint8_t revision, uint8_t node_id) {
  AgentRecord* h = &c->hubs[i];
  present(h, kHubBus[i], i, kHubId, revision, node_id);
  blocks(&h->links[0], h->bus, 0, {13, 0}, {16, 0}, {16, 1}, {17, 1});
  blocks(&h->links[1], h->bus, 1, {13, 1}, {17, 0}, {16, 1}, {17, 1});
  return h;
}

void connect(LinkRecord* a, LinkRecord* b) {
  a->active = b->active = 1;
  a->peer = address_of(b);
  b->peer = address_of(a);
}

void two_hubs(LinkContext* c, uint8_t revision) {
  AgentRecord* s0 = add_socket(c, 0, 1, true);
  AgentRecord* s1 = add_socket(c, 1, 2);
  AgentRecord* h0 = add_hub(c, 0, revision, 3);
  AgentRecord* h1 = add_hub(c, 1, revision, 4);
  connect(&s0->links[0], &s1->links[0]);
  connect(&s0->links[1], &h0->links[0]);
  connect(&s1->links[1], &h1->links[0]);
  connect(&h0->links[1], &h1->links[1]);
}

void one_hub(LinkContext* c, uint8_t revision) {
  AgentRecord* s0 = add_socket(c, 0, 1, true);
  AgentRecord* s1 = add_socket(c, 1, 2);
  AgentRecord* h0 = add_hub(c, 0, revision, 3);
  connect(&s0->links[0], &s1->links[0]);
  connect(&s0->links[1], &h0->links[0]);
  connect(&s1->links[1], &h0->links[1]);
}

void define_functions(fixture::Platform& p) {
  for (uint8_t bus : kSocketBus) {
    p.function(bus, 0, 0);
    for (unsigned fn : {0, 1, 4, 5}) p.function(bus, 2, fn);
  }
  for (uint8_t bus : kHubBus) {
    for (unsigned fn : {0, 1, 7}) p.function(bus, 13, fn);
    for (unsigned dev : {16, 17})
      for (unsigned fn : {0, 1}) p.function(bus, dev, fn);
    p.function(bus, 22, 0);
  }
  p.function(0, 20, 1);  // progress scratch register
}

std::string reg(unsigned bus, unsigned dev, unsigned fn, unsigned off) {
  char s[16];
  std::snprintf(s, sizeof s, "%02x:%02x.%x+%03x", bus, dev, fn, off);
  return s;
}

std::vector<std::string> accesses(const sim::CallResult& r) {
  std::vector<std::string> out;
  for (std::string& l : fixture::lines(r))
    if (l.find("00:14.1+09c") == std::string::npos && l != "ret") out.push_back(std::move(l));
  return out;
}

std::vector<unsigned> status2(const sim::CallResult& r) {
  std::vector<unsigned> out;
  for (uint32_t v : fixture::progress_writes(r)) out.push_back((v >> 16) & 0xFF);
  return out;
}

uint64_t read64(fixture::Platform& p, unsigned bus, unsigned dev, unsigned fn, unsigned off) {
  return uint64_t(p.read32(bus, dev, fn, off + 4)) << 32 | p.read32(bus, dev, fn, off);
}

void set64(fixture::Platform& p, unsigned bus, unsigned dev, unsigned fn, unsigned off, uint64_t v) {
  p.reg(bus, dev, fn, off, uint32_t(v)).reg(bus, dev, fn, off + 4, uint32_t(v >> 32));
}

}  // namespace hubs
