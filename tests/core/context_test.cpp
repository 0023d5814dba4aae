// The working context after initialisation, the record queries, and the
// option fields of the scenario interface against the block's layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "context/context.h"
#include "sim/input/host_fields.h"
#include "tests/support/fixture.h"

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

    // The family is the identifier without its low nibble.
    struct FamilyCase {
      uint16_t device_id, family;
      bool of;
    };
    AgentRecord& s = c->sockets[0];
    for (const FamilyCase& k :
         {FamilyCase{0x2C43, 0x2C40, true}, FamilyCase{0x2C4F, 0x2C40, true}, FamilyCase{0x2C40, 0x2C40, true},
          FamilyCase{0x2C4F, 0x2C70, false}, FamilyCase{0x2C50, 0x2C40, false}, FamilyCase{0x3C43, 0x2C40, false}}) {
      s.device_id = k.device_id;
      EXPECT_EQ(of_family(&s, k.family), k.of) << std::hex << k.device_id << " in " << k.family;
    }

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

// Every byte of each option and output record is named exactly once: by a
// scenario field, or as one of the parts that are not fields (reserved
// bytes, the nested blocks a scenario names by position, the working
// context). A field added to a record without a scenario name leaves bytes
// unnamed; a name placed over another field shows as a byte named twice.
struct Part {
  size_t offset, size;
};

void expect_named_once(const char* record, size_t size, std::span<const sim::FieldDesc> fields,
                       std::initializer_list<Part> others) {
  SCOPED_TRACE(record);
  std::vector<std::string> names(size);
  auto mark = [&](size_t offset, size_t width, const std::string& name) {
    ASSERT_LE(offset + width, size) << name;
    for (size_t i = offset; i < offset + width; ++i) {
      EXPECT_TRUE(names[i].empty()) << "byte " << i << " named by " << names[i] << " and " << name;
      names[i] = name;
    }
  };
  for (const sim::FieldDesc& f : fields) mark(f.offset, f.width, std::string(f.name));
  for (const Part& p : others) mark(p.offset, p.size, "a part at " + std::to_string(p.offset));
  for (size_t i = 0; i < size; ++i) EXPECT_FALSE(names[i].empty()) << "byte " << i << " has no scenario name";
}

#define PART(T, m) \
  Part { offsetof(T, m), sizeof(T::m) }

TEST(ScenarioFields, EveryFieldOfEveryRecordHasItsName) {
  expect_named_once("HostBlock", sizeof(HostBlock), sim::host_fields(),
                    {PART(HostBlock, reserved_011), PART(HostBlock, agent_options), PART(HostBlock, reserved_2dc),
                     PART(HostBlock, context), PART(HostBlock, reserved_594)});
  expect_named_once("AgentOptions", sizeof(AgentOptions), sim::agent_fields(),
                    {PART(AgentOptions, link_options), PART(AgentOptions, reserved_ac)});
  expect_named_once("LinkOptions", sizeof(LinkOptions), sim::link_fields(), {PART(LinkOptions, rate_options)});
  // The parameter pairs are named as lists: param_x = [[enable, value], ...].
  expect_named_once("RateOptions", sizeof(RateOptions), sim::rate_fields(),
                    {PART(RateOptions, param_x), PART(RateOptions, param_y), PART(RateOptions, param_z)});
}

#undef PART

// Reserved bytes have no name to set.
TEST(ScenarioFields, ReservedBytesHaveNoName) {
  EXPECT_EQ(sim::find_field(sim::host_fields(), "reserved_011"), nullptr);
  EXPECT_EQ(sim::find_field(sim::agent_fields(), "reserved_ac"), nullptr);
}

}  // namespace
