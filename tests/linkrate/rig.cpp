#include "rig.h"

#include <cstdio>

#include "context/context.h"

using namespace linkinit;

namespace rig {

namespace {

struct Blocks {
  uint8_t dev_a, func_a, dev_b, func_b, dev_c, func_c, dev_d, func_d, dev_e, func_e;
};
constexpr Blocks kSocketBlocks[2] = {{2, 1, 2, 0, 255, 255, 0, 0, 255, 255}, {2, 5, 2, 4, 255, 255, 0, 0, 255, 255}};
constexpr Blocks kHubBlocks[2] = {{13, 0, 16, 0, 16, 1, 16, 1, 17, 1}, {13, 1, 17, 0, 16, 1, 16, 1, 17, 1}};

AgentRecord* place(AgentRecord* a, uint8_t bus, unsigned index, uint16_t device_id, uint8_t revision,
                   const Blocks* blocks) {
  a->present = 1;
  a->bus = bus;
  a->index = uint8_t(index);
  a->device_id = device_id;
  a->revision = revision;
  a->link_count = 2;
  for (unsigned j = 0; j < 2; ++j) {
    LinkRecord& l = a->links[j];
    const Blocks& b = blocks[j];
    l.bus = bus;
    l.index = uint8_t(j);
    l.dev_a = b.dev_a, l.func_a = b.func_a, l.dev_b = b.dev_b, l.func_b = b.func_b;
    l.dev_c = b.dev_c, l.func_c = b.func_c, l.dev_d = b.dev_d, l.func_d = b.func_d;
    l.dev_e = b.dev_e, l.func_e = b.func_e;
  }
  return a;
}

std::vector<uint8_t> byte_path(const sim::CallResult& r, unsigned shift) {
  std::vector<uint8_t> out;
  for (uint32_t v : fixture::progress_writes(r)) {
    const uint8_t b = uint8_t(v >> shift);
    if (out.empty() || out.back() != b) out.push_back(b);
  }
  return out;
}

}  // namespace

void define_functions(fixture::Platform& p) {
  p.function(0, 20, 1);
  for (uint8_t bus : kSocketBus) {
    for (unsigned fn : {0u, 1u, 4u, 5u}) p.function(bus, 2, fn);
    p.function(bus, 0, 0);
  }
  for (uint8_t bus : kHubBus) {
    p.function(bus, 13, 0).function(bus, 13, 1).function(bus, 20, 2);
    p.function(bus, 16, 0).function(bus, 17, 0).function(bus, 16, 1).function(bus, 17, 1);
  }
}

AgentRecord* add_socket(LinkContext* c, unsigned i, uint16_t device_id, uint8_t revision) {
  return place(&c->sockets[i], kSocketBus[i], i, device_id, revision, kSocketBlocks);
}

AgentRecord* add_hub(LinkContext* c, unsigned i, uint8_t revision) {
  return place(&c->hubs[i], kHubBus[i], i, kHubDevice, revision, kHubBlocks);
}

void join(LinkRecord* a, LinkRecord* b) {
  a->active = b->active = 1;
  a->trained = b->trained = 1;
  a->peer = address_of(b);
  b->peer = address_of(a);
}

void full_platform(LinkContext* c, uint8_t hub_revision) {
  for (unsigned i = 0; i < 2; ++i) {
    add_socket(c, i);
    add_hub(c, i, hub_revision);
  }
  join(&c->sockets[0].links[0], &c->sockets[1].links[0]);
  for (unsigned i = 0; i < 2; ++i) {
    join(&c->sockets[i].links[1], &c->hubs[i].links[0]);
    c->sockets[i].links[1].marked = 1;
    c->hubs[i].links[1].marked = 1;
  }
  join(&c->hubs[0].links[1], &c->hubs[1].links[1]);
}

std::string at(unsigned bus, unsigned dev, unsigned fn, unsigned off) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02x:%02x.%x+%03x", bus, dev, fn, off);
  return buf;
}

std::vector<uint8_t> status2_path(const sim::CallResult& r) { return byte_path(r, 16); }
std::vector<uint8_t> status0_path(const sim::CallResult& r) { return byte_path(r, 0); }

std::vector<std::string> accesses_to(const sim::CallResult& r, const std::string& reg) {
  std::vector<std::string> out;
  for (std::string& l : fixture::lines(r))
    if (l.find(" " + reg + " ") != std::string::npos) out.push_back(std::move(l));
  return out;
}

}  // namespace rig
