// The working context after initialisation, the record queries, and the
// option fields of the scenario interface against the block's layout.
#include <gtest/gtest.h>

#include "context/context.h"
#include "fixture.h"
#include "host_fields.h"

using namespace linkinit;

namespace {

TEST(InitContext, AgentsAbsentLinksUnpairedSignaturesInPlace) {
  fixture::Platform p;
  p.host().ecam_base = 0xE0000000;
  p.host().link_profile = 2;
  auto r = p.run_phase([](LinkContext*) {});
  const HostBlock& h = fixture::block_of(r);
  const LinkContext& c = h.context;
  const uint32_t base = p.scenario.address;
  EXPECT_EQ(c.host, base);
  EXPECT_EQ(c.ecam_base, 0xE0000000u);
  EXPECT_EQ(c.link_profile, 2);
  EXPECT_EQ(c.single_socket_mode, 0);
  EXPECT_EQ(c.selected_rate, 0);
  for (unsigned k = 0; k < kAgentCount; ++k) {
    const AgentRecord& a = c.agents[k];
    EXPECT_EQ(a.signature, kAgentSignature);
    EXPECT_EQ(a.present, 0);
    EXPECT_EQ(a.bus, 0);
    EXPECT_EQ(a.link_count, 0);
    EXPECT_EQ(a.context, base + offsetof(HostBlock, context));
    for (unsigned j = 0; j < kLinksPerAgent; ++j) {
      const LinkRecord& l = a.links[j];
      EXPECT_EQ(l.signature, kLinkSignature);
      EXPECT_EQ(l.peer, 0u);
      EXPECT_EQ(l.owner, base + offsetof(HostBlock, context) + k * sizeof(AgentRecord));
    }
  }
}

TEST(InitContext, OutputAreaIsLeftAsTheCallerLeftIt) {
  fixture::Platform p;
  p.host().result_flags = 0x186;
  p.host().reset_kind = 2;
  p.host().rate_result = 3;
  p.host().rate_index = 1;
  auto r = p.run_phase([](LinkContext*) {});
  const HostBlock& h = fixture::block_of(r);
  EXPECT_EQ(h.result_flags, 0x186u);
  EXPECT_EQ(h.reset_kind, 2);
  EXPECT_EQ(h.rate_result, 3);
  EXPECT_EQ(h.rate_index, 1);
}

TEST(RecordQueries, HubBusesAndFamilies) {
  fixture::Platform p;
  p.run_phase([](LinkContext* c) {
    EXPECT_TRUE(bus_is_hub(c, 0));  // an absent second hub has bus 0
    EXPECT_FALSE(bus_is_hub(c, 0x40));
    c->hubs[1].bus = 0x40;
    EXPECT_TRUE(bus_is_hub(c, 0x40));
    EXPECT_FALSE(bus_is_hub(c, 0xFF));

    AgentRecord& s = c->sockets[0];
    s.device_id = 0x2C43;
    s.revision = 4;
    EXPECT_TRUE(family_at_least(&s, 0x2C40, 4));
    EXPECT_FALSE(family_at_least(&s, 0x2C40, 5));
    EXPECT_TRUE(family_is(&s, 0x2C40, 4));
    EXPECT_FALSE(family_is(&s, 0x2C40, 3));
    s.device_id = 0x2C4F;
    EXPECT_TRUE(family_at_least(&s, 0x2C40, 4));
    EXPECT_FALSE(family_is(&s, 0x2C70, 4));

    EXPECT_EQ(hub_count(c), 0);
    c->hubs[1].present = 1;
    EXPECT_EQ(hub_count(c), 1);
    c->hubs[0].present = 1;
    EXPECT_TRUE(two_hubs(c));

    EXPECT_TRUE(agent_is_socket(&c->sockets[1]));
    EXPECT_FALSE(agent_is_hub(&c->sockets[1]));
    EXPECT_TRUE(agent_is_hub(&c->hubs[0]));
    EXPECT_TRUE(link_on_socket(&c->sockets[1].links[1]));
    EXPECT_FALSE(link_on_socket(&c->hubs[1].links[0]));
    EXPECT_FALSE(peer_is_hub(&c->sockets[0].links[0]));  // no peer: leads nowhere
    c->sockets[0].links[0].peer = address_of(&c->hubs[1].links[1]);
    EXPECT_TRUE(peer_is_hub(&c->sockets[0].links[0]));
    EXPECT_FALSE(peer_is_socket(&c->sockets[0].links[0]));
  });
}

TEST(RecordQueries, OptionBlocksOfALink) {
  fixture::Platform p;
  p.run_phase([](LinkContext* c) {
    HostBlock* h = host_of(c);
    c->sockets[1].index = 1;
    c->sockets[1].links[1].index = 1;
    EXPECT_EQ(link_options_of(&c->sockets[1].links[1]), &h->agent_options[1].link_options[1]);
    c->hubs[1].links[0].bus = 0x40;  // the hub not on bus 0 uses block 3
    EXPECT_EQ(link_options_of(&c->hubs[1].links[0]), &h->agent_options[3].link_options[0]);
    c->hubs[0].links[1].index = 1;
    EXPECT_EQ(link_options_of(&c->hubs[0].links[1]), &h->agent_options[2].link_options[1]);
    EXPECT_EQ(rate_options_for(&c->hubs[0].links[1], 2), &h->agent_options[2].link_options[1].rate_options[1]);
    EXPECT_EQ(rate_options_for(&c->hubs[0].links[1], 0), nullptr);
    EXPECT_EQ(rate_options_for(&c->hubs[0].links[1], 4), nullptr);
  });
}

// The names a scenario file uses must land on the block's own offsets.
TEST(ScenarioFields, OptionAndOutputFieldsByName) {
  struct Case {
    std::span<const sim::FieldDesc> fields;
    const char* name;
    uint16_t offset;
    uint8_t width;
  };
  const Case cases[] = {
      {sim::host_fields(), "ecam_base", 0x000, 4},          {sim::host_fields(), "top_bus", 0x004, 1},
      {sim::host_fields(), "requested_rate", 0x007, 1},     {sim::host_fields(), "hub_fe4_select", 0x010, 1},
      {sim::host_fields(), "post_port_override", 0x2D9, 1}, {sim::host_fields(), "post_port", 0x2DA, 2},
      {sim::host_fields(), "result_flags", 0x58F, 4},       {sim::host_fields(), "reset_kind", 0x593, 1},
      {sim::host_fields(), "rate_result", 0x598, 1},        {sim::host_fields(), "rate_index", 0x599, 1},
      {sim::agent_fields(), "port_b_enable", 0xA8, 1},      {sim::agent_fields(), "port_a_link", 0xAB, 1},
      {sim::agent_fields(), "rev16_settings", 0xB0, 1},     {sim::link_fields(), "link_ctl_option", 0x00, 1},
      {sim::link_fields(), "reg5c_bit1_value", 0x04, 1},    {sim::link_fields(), "group_mode", 0x0B, 1},
      {sim::link_fields(), "d54_lower", 0x0E, 1},           {sim::rate_fields(), "window_enable", 0x00, 1},
      {sim::rate_fields(), "window_value", 0x01, 4},
  };
  for (const Case& k : cases) {
    const sim::FieldDesc* f = sim::find_field(k.fields, k.name);
    ASSERT_NE(f, nullptr) << k.name;
    EXPECT_EQ(f->offset, k.offset) << k.name;
    EXPECT_EQ(f->width, k.width) << k.name;
  }
  EXPECT_EQ(sim::find_field(sim::host_fields(), "reserved_011"), nullptr);
}

}  // namespace
