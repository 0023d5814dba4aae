#include "sim/report/contract.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/codes.h"
#include "core/records.h"
#include "sim/base/hex.h"
#include "sim/input/host_fields.h"

namespace sim {

using namespace linkinit;

namespace {

constexpr FieldDesc kHostReserved[] = {
    SIM_FIELD(HostBlock, reserved_011),
    SIM_FIELD(HostBlock, reserved_2dc),
    SIM_FIELD(HostBlock, reserved_594),
};

constexpr FieldDesc kAgentReserved[] = {SIM_FIELD(AgentOptions, reserved_ac)};

constexpr FieldDesc kContextFields[] = {
    SIM_FIELD(LinkContext, single_socket_mode),
    SIM_FIELD(LinkContext, link_profile),
    SIM_FIELD(LinkContext, selected_rate),
    SIM_FIELD(LinkContext, ecam_base),
    SIM_FIELD(LinkContext, host),
};

constexpr FieldDesc kAgentRecordFields[] = {
    SIM_FIELD(AgentRecord, signature),   SIM_FIELD(AgentRecord, device_id),  SIM_FIELD(AgentRecord, revision),
    SIM_FIELD(AgentRecord, bus),         SIM_FIELD(AgentRecord, index),      SIM_FIELD(AgentRecord, present),
    SIM_FIELD(AgentRecord, is_local),    SIM_FIELD(AgentRecord, link_count), SIM_FIELD(AgentRecord, node_id),
    SIM_FIELD(AgentRecord, reserved_0d), SIM_FIELD(AgentRecord, context),
};

constexpr FieldDesc kLinkRecordFields[] = {
    SIM_FIELD(LinkRecord, signature),     SIM_FIELD(LinkRecord, bus),           SIM_FIELD(LinkRecord, dev_a),
    SIM_FIELD(LinkRecord, dev_b),         SIM_FIELD(LinkRecord, dev_c),         SIM_FIELD(LinkRecord, dev_d),
    SIM_FIELD(LinkRecord, dev_e),         SIM_FIELD(LinkRecord, func_a),        SIM_FIELD(LinkRecord, func_b),
    SIM_FIELD(LinkRecord, func_c),        SIM_FIELD(LinkRecord, func_d),        SIM_FIELD(LinkRecord, func_e),
    SIM_FIELD(LinkRecord, active),        SIM_FIELD(LinkRecord, trained),       SIM_FIELD(LinkRecord, cap_code),
    SIM_FIELD(LinkRecord, index),         SIM_FIELD(LinkRecord, owner),         SIM_FIELD(LinkRecord, peer),
    SIM_FIELD(LinkRecord, peer_word),     SIM_FIELD(LinkRecord, peer_word2),    SIM_FIELD(LinkRecord, peer_bytes),
    SIM_FIELD(LinkRecord, reserved_2b),   SIM_FIELD(LinkRecord, cur_rate_code), SIM_FIELD(LinkRecord, aux_rate_code),
    SIM_FIELD(LinkRecord, min_rate_code), SIM_FIELD(LinkRecord, max_rate_code), SIM_FIELD(LinkRecord, status_b5),
    SIM_FIELD(LinkRecord, status_b4),     SIM_FIELD(LinkRecord, phy_status),    SIM_FIELD(LinkRecord, marked),
};

constexpr unsigned kContextAt = offsetof(HostBlock, context);

// I/O hub 0's registers that explain how a call stopped the processor.
constexpr Bdf kResetFunction = make_bdf(0, 20, 2);
constexpr unsigned kResetControl = 0xCC;
constexpr uint32_t kPlatformReset = 1u << 10;
constexpr Bdf kScratchFunction = make_bdf(0, 20, 1);
constexpr unsigned kFatalHistory = 0xA0;
constexpr uint8_t kFatalMajors[] = {fatal::kStrapMajor, fatal::kDiscoveryMajor, fatal::kHubPeerMajor};
constexpr unsigned kAgentOptionsAt = offsetof(HostBlock, agent_options);
constexpr unsigned kRateOptionsAt = offsetof(LinkOptions, rate_options);
constexpr unsigned kAgentLinksAt = offsetof(AgentRecord, links);

// The name of the field of `fields` that covers byte rel, or nullptr.
const FieldDesc* covering(std::span<const FieldDesc> fields, unsigned rel) {
  for (const FieldDesc& f : fields)
    if (rel >= f.offset && rel < unsigned(f.offset) + f.width) return &f;
  return nullptr;
}

std::string indexed(const char* name, unsigned i) { return std::string(name) + "[" + std::to_string(i) + "]"; }

std::string rate_field(unsigned rel) {
  if (const FieldDesc* f = covering(rate_fields(), rel)) return std::string(f->name);
  static constexpr const char* kPairs[] = {"param_x", "param_y", "param_z"};
  const unsigned p = rel - offsetof(RateOptions, param_x);
  return indexed(kPairs[p / sizeof(RateOptions::param_x)], p % 6 / 2) + (p % 2 ? ".value" : ".enable");
}

std::string link_options_field(unsigned rel) {
  if (rel < kRateOptionsAt) return std::string(covering(link_fields(), rel)->name);
  const unsigned r = rel - kRateOptionsAt;
  return indexed("rate_options", r / sizeof(RateOptions)) + "." + rate_field(r % sizeof(RateOptions));
}

std::string agent_options_field(unsigned rel) {
  if (rel < sizeof(AgentOptions::link_options))
    return indexed("link_options", rel / sizeof(LinkOptions)) + "." + link_options_field(rel % sizeof(LinkOptions));
  const FieldDesc* f = covering(agent_fields(), rel);
  if (!f) f = covering(kAgentReserved, rel);
  return std::string(f->name);
}

std::string agent_record_name(unsigned k) {
  return k < kSocketCount ? indexed("context.sockets", k) : indexed("context.hubs", k - kSocketCount);
}

std::string context_field(unsigned rel) {
  if (rel >= sizeof(LinkContext::agents)) return "context." + std::string(covering(kContextFields, rel)->name);
  const unsigned k = rel / sizeof(AgentRecord);
  const unsigned a = rel % sizeof(AgentRecord);
  if (a < kAgentLinksAt) return agent_record_name(k) + "." + std::string(covering(kAgentRecordFields, a)->name);
  const unsigned l = a - kAgentLinksAt;
  return agent_record_name(k) + "." + indexed("links", l / sizeof(LinkRecord)) + "." +
         std::string(covering(kLinkRecordFields, l % sizeof(LinkRecord))->name);
}

// The block bytes a call may change: the working context, the output
// fields, early_rev_targets and the param_y pairs of the sockets' links.
bool may_change(unsigned off) {
  if (off >= kContextAt && off < kContextAt + sizeof(LinkContext)) return true;
  if (off == offsetof(HostBlock, early_rev_targets)) return true;
  static constexpr unsigned kOutput[][2] = {
      {offsetof(HostBlock, result_flags), sizeof(HostBlock::result_flags)},
      {offsetof(HostBlock, reset_kind), 1},
      {offsetof(HostBlock, rate_result), 1},
      {offsetof(HostBlock, rate_index), 1},
  };
  for (const auto& [at, width] : kOutput)
    if (off >= at && off < at + width) return true;
  if (off < kAgentOptionsAt || off >= kAgentOptionsAt + kSocketCount * sizeof(AgentOptions)) return false;
  const unsigned in_agent = (off - kAgentOptionsAt) % sizeof(AgentOptions);
  if (in_agent >= sizeof(AgentOptions::link_options)) return false;
  const unsigned in_link = in_agent % sizeof(LinkOptions);
  if (in_link < kRateOptionsAt) return false;
  const unsigned in_rate = (in_link - kRateOptionsAt) % sizeof(RateOptions);
  return in_rate >= offsetof(RateOptions, param_y) &&
         in_rate < offsetof(RateOptions, param_y) + sizeof(RateOptions::param_y);
}

template <class T>
T load(std::span<const uint8_t> block, unsigned off) {
  T v;
  std::memcpy(&v, block.data() + off, sizeof v);
  return v;
}

bool is_write(const Event& e, Bdf bdf, unsigned off) {
  return e.kind == Event::kCfgWrite && e.width == 32 && e.bdf == bdf && e.off == off;
}

// How a call's last accesses went: from its trace when the machine traced,
// otherwise from the tail the machine keeps on every call.
struct Ending {
  const Event* writes[2] = {nullptr, nullptr};  // the last two configuration writes, latest first
  uint64_t write_at[2] = {0, 0};                // their access numbers
  uint64_t port_at = 0;                         // the last port write's access number, 0 for none
  uint8_t port = 0;                             // and its byte
  uint64_t accesses = 0;
};

Ending ending_of(const CallResult& r) {
  Ending e;
  if (r.trace.empty()) {
    for (unsigned i = 0; i < 2; ++i)
      if (r.tail.write_at[i]) e.writes[i] = &r.tail.writes[i], e.write_at[i] = r.tail.write_at[i];
    if (!r.ports.empty()) e.port_at = r.tail.port_at, e.port = r.ports.back().value;
    e.accesses = r.accesses;
    return e;
  }
  for (const Event& ev : r.trace) {
    if (ev.kind == Event::kRet || ev.kind == Event::kHlt || ev.kind == Event::kSpin) continue;
    ++e.accesses;
    if (ev.kind == Event::kCfgWrite) {
      e.writes[1] = e.writes[0], e.write_at[1] = e.write_at[0];
      e.writes[0] = &ev, e.write_at[0] = e.accesses;
    } else if (ev.kind == Event::kOut) {
      e.port_at = e.accesses, e.port = uint8_t(ev.value);
    }
  }
  return e;
}

// The processor may only stop for a reason: the halt right after the module
// reset the platform (bit 10 of the reset control register written 0, then
// 1), the fatal loop right after the fatal code went into the history
// register and its major code to the post port. Any other stop hangs the
// board. Traced or not, the same accesses are checked.
void check_stop_cause(const CallResult& r, std::vector<std::string>& out) {
  const Ending e = ending_of(r);
  if (r.stop == Stop::kHlt) {
    const bool reset = e.writes[1] && is_write(*e.writes[1], kResetFunction, kResetControl) &&
                       is_write(*e.writes[0], kResetFunction, kResetControl) &&
                       !(e.writes[1]->value & kPlatformReset) && (e.writes[0]->value & kPlatformReset);
    if (!reset)
      out.push_back(
          "the call halted without resetting the platform just before (bit 10 of 00:14.2+0cc written 0, "
          "then 1, as the last two configuration writes)");
  } else if (r.stop == Stop::kSpin) {
    bool known = false;
    for (uint8_t major : kFatalMajors) known |= e.port_at && e.port == major;
    const Event* history = e.writes[0];
    if (!known || e.port_at != e.accesses || !history || e.write_at[0] > e.port_at ||
        !is_write(*history, kScratchFunction, kFatalHistory) || (history->value >> 24) != e.port)
      out.push_back(
          "the call entered the fatal loop without a fatal code: its major code goes into bits 24..31 of "
          "00:14.1+0a0 and then to the post port, right before the loop");
  }
}

void check_end(const CallResult& r, uint64_t budget, std::vector<std::string>& out) {
  switch (r.stop) {
    case Stop::kRet:
    case Stop::kHlt:
    case Stop::kSpin:
      break;
    case Stop::kFault:
      out.push_back("the call faulted: " + r.fault);
      break;
    case Stop::kLimit:
      out.push_back("the call ran into the machine's access limit: " + r.fault);
      break;
    case Stop::kNone:
      out.push_back("the call did not end in a return, a halt or the fatal loop");
      break;
  }
  if (r.accesses > budget)
    out.push_back("the call made " + std::to_string(r.accesses) + " hardware accesses, more than the budget of " +
                  std::to_string(budget));
  if (r.trace.empty()) {  // the machine did not trace
    check_stop_cause(r, out);
    return;
  }
  size_t ends = 0;
  for (const Event& e : r.trace) ends += e.kind == Event::kRet || e.kind == Event::kHlt || e.kind == Event::kSpin;
  const Event::Kind last = r.trace.back().kind;
  const bool ended = r.stop == Stop::kRet || r.stop == Stop::kHlt || r.stop == Stop::kSpin;
  const Event::Kind want = r.stop == Stop::kRet ? Event::kRet : r.stop == Stop::kHlt ? Event::kHlt : Event::kSpin;
  if (ends != (ended ? 1 : 0) || (ended && last != want)) {
    out.push_back("the trace has " + std::to_string(ends) + " end events and ends with \"" +
                  format_event(r.trace.back()) + "\" for a call that ended in " + stop_name(r.stop));
    return;
  }
  check_stop_cause(r, out);
}

void check_changes(std::span<const uint8_t> before, std::span<const uint8_t> after, std::vector<std::string>& out) {
  for (unsigned off = 0; off < before.size();) {
    if (before[off] == after[off] || may_change(off)) {
      ++off;
      continue;
    }
    // One message per field: a wild write names the run it covered.
    const std::string field = host_block_field(off);
    unsigned end = off + 1;
    while (end < before.size() && before[end] != after[end] && !may_change(end) && host_block_field(end) == field)
      ++end;
    std::string was, now;
    for (unsigned i = off; i < end; ++i) {
      was += hex(before[i], 2);
      now += hex(after[i], 2);
    }
    out.push_back("HostBlock+" + hex0x(off, 3) + " (" + field + "): " + std::to_string(end - off) +
                  " byte(s) changed from " + was + " to " + now + "; the module may not write there");
    off = end;
  }

  const unsigned ert = offsetof(HostBlock, early_rev_targets);
  if (after[ert] != before[ert] && after[ert] != 0)
    out.push_back("HostBlock+" + hex0x(ert, 3) + " (early_rev_targets): changed from " + hex0x(before[ert], 2) +
                  " to " + hex0x(after[ert], 2) + "; the module may only clear it");

  const unsigned rf = offsetof(HostBlock, result_flags);
  const uint32_t was = load<uint32_t>(before, rf), now = load<uint32_t>(after, rf);
  if ((now & was) != was)
    out.push_back("HostBlock+" + hex0x(rf, 3) + " (result_flags): " + hex0x(was, 8) + " became " + hex0x(now, 8) +
                  "; bits are only ever OR-ed in, yet " + hex0x(was & ~now, 8) + " were cleared");
}

// The LinkRecord of agent k's link j, as a physical address.
uint32_t link_record_phys(uint32_t block_phys, unsigned k, unsigned j) {
  return uint32_t(block_phys + kContextAt + k * sizeof(AgentRecord) + kAgentLinksAt + j * sizeof(LinkRecord));
}

// Agent k and link j of the LinkRecord at phys, when it is one.
bool link_record_at(uint32_t block_phys, uint32_t phys, unsigned& k, unsigned& j) {
  for (k = 0; k < kAgentCount; ++k)
    for (j = 0; j < kLinksPerAgent; ++j)
      if (phys == link_record_phys(block_phys, k, j)) return true;
  return false;
}

// Every pairing step joins two ends both ways; an end joined again later
// keeps its later pair, so a peer that does not point back names a link
// that was joined again: following peers from any link must reach two
// links that point at each other, and never a null peer or a loop.
std::string pairing_breach(uint32_t block_phys, std::span<const uint8_t> after, unsigned k, unsigned j) {
  uint32_t at = link_record_phys(block_phys, k, j);
  for (unsigned steps = 0; steps <= kAgentCount * kLinksPerAgent; ++steps) {
    const uint32_t next = load<uint32_t>(after, at - block_phys + offsetof(LinkRecord, peer));
    unsigned nk, nj;
    if (next == 0)
      return "whose chain of peers ends at a link with no peer (" + hex0x(at, 8) + "); links are joined both ways";
    if (!link_record_at(block_phys, next, nk, nj)) return "";  // reported at that link
    const uint32_t back = load<uint32_t>(after, next - block_phys + offsetof(LinkRecord, peer));
    if (back == at) return "";
    at = next;
  }
  return "whose chain of peers loops without two links that point at each other; links are joined both ways";
}

// The module's promises about the records it leaves, whatever the registers
// said: the context is zeroed and initialised on entry, before the first
// hardware access, so a call that ends by itself leaves every record signed,
// every owner, context and host address set and the context's ecam_base
// copied from the block; no agent has more than two links; and links are
// only ever joined both ways at once, so a peer is another agent's link
// whose peer is this one.
void check_context(uint32_t block_phys, std::span<const uint8_t> before, std::span<const uint8_t> after,
                   bool initialised, std::vector<std::string>& out) {
  const uint32_t context_phys = block_phys + kContextAt;
  auto agent_phys = [&](unsigned k) { return uint32_t(context_phys + k * sizeof(AgentRecord)); };
  auto link_phys = [&](unsigned k, unsigned j) { return link_record_phys(block_phys, k, j); };
  // What an address points at, for messages.
  auto target = [&](uint32_t phys) {
    const uint32_t rel = phys - block_phys;
    return rel < after.size() ? "HostBlock+" + hex0x(rel, 3) + ", inside " + host_block_field(rel)
                              : std::string("outside the HostBlock");
  };
  auto field_at = [&](unsigned off) { return "HostBlock+" + hex0x(off, 3) + " (" + host_block_field(off) + ")"; };
  // An address the initialisation sets: null only on a call that never got there.
  auto must_be = [&](unsigned off, uint32_t want, const char* what) {
    const uint32_t v = load<uint32_t>(after, off);
    if (v == want || (v == 0 && !initialised)) return;
    out.push_back(field_at(off) + ": " + hex0x(v, 8) + (v ? " (" + target(v) + ")" : std::string(" (null)")) +
                  " is not the address of " + what + ", " + hex0x(want, 8));
  };
  auto signed_with = [&](unsigned off, uint32_t want) {
    if (const uint32_t v = load<uint32_t>(after, off); initialised && v != want)
      out.push_back(field_at(off) + ": " + hex0x(v, 8) + " is not the record signature " + hex0x(want, 8));
  };
  must_be(kContextAt + offsetof(LinkContext, host), block_phys, "the HostBlock");
  const unsigned ecam_off = kContextAt + offsetof(LinkContext, ecam_base);
  if (const uint32_t ecam = load<uint32_t>(after, ecam_off), want = load<uint32_t>(before, 0);
      initialised && ecam != want)
    out.push_back(field_at(ecam_off) + ": " + hex0x(ecam, 8) + " is not the block's ecam_base, " + hex0x(want, 8));

  for (unsigned k = 0; k < kAgentCount; ++k) {
    const unsigned a_off = agent_phys(k) - block_phys;
    signed_with(a_off + offsetof(AgentRecord, signature), kAgentSignature);
    must_be(a_off + offsetof(AgentRecord, context), context_phys, "the LinkContext");
    if (after[a_off + offsetof(AgentRecord, reserved_0d)] != 0)
      out.push_back(field_at(a_off + offsetof(AgentRecord, reserved_0d)) + ": a reserved byte was written");
    const unsigned count_off = a_off + offsetof(AgentRecord, link_count);
    if (after[count_off] > kLinksPerAgent)
      out.push_back(field_at(count_off) + ": " + std::to_string(after[count_off]) + " links; an agent has at most " +
                    std::to_string(kLinksPerAgent));

    for (unsigned j = 0; j < kLinksPerAgent; ++j) {
      const unsigned l_off = link_phys(k, j) - block_phys;
      signed_with(l_off + offsetof(LinkRecord, signature), kLinkSignature);
      const unsigned owner_off = l_off + offsetof(LinkRecord, owner);
      if (const uint32_t owner = load<uint32_t>(after, owner_off);
          owner != agent_phys(k) && (owner != 0 || initialised)) {
        std::string what = owner ? target(owner) : "null";
        for (unsigned other = 0; other < kAgentCount; ++other)
          if (owner == agent_phys(other)) what = "the record of " + agent_record_name(other);
        out.push_back(field_at(owner_off) + ": " + hex0x(owner, 8) + " (" + what +
                      ") is not the AgentRecord that holds the link, " + hex0x(agent_phys(k), 8));
      }
      const unsigned peer_off = l_off + offsetof(LinkRecord, peer);
      if (const uint32_t peer = load<uint32_t>(after, peer_off); peer != 0) {
        unsigned pk, pj;
        if (!link_record_at(block_phys, peer, pk, pj)) {
          out.push_back(field_at(peer_off) + ": " + hex0x(peer, 8) + " (" + target(peer) +
                        ") is not the address of a LinkRecord of this block");
        } else if (pk == k) {
          out.push_back(field_at(peer_off) + ": " + hex0x(peer, 8) + " is " +
                        (pj == j ? std::string("the link itself") : "another link of the same agent") +
                        "; a link's far end is on another agent");
        } else if (const std::string why = pairing_breach(block_phys, after, k, j); !why.empty()) {
          out.push_back(field_at(peer_off) + ": " + hex0x(peer, 8) + " is " + agent_record_name(pk) +
                        indexed(".links", pj) + ", " + why);
        }
      }
      const unsigned res = l_off + offsetof(LinkRecord, reserved_2b);
      for (unsigned i = 0; i < sizeof(LinkRecord::reserved_2b); ++i)
        if (after[res + i] != 0) {
          out.push_back(field_at(res + i) + ": a reserved byte was written");
          break;
        }
    }
  }
}

// The output fields hold what the caller acts on: a reset_kind the module
// writes is one the calling firmware knows. What the caller left there and
// the call never touched is the caller's own.
void check_outputs(std::span<const uint8_t> before, std::span<const uint8_t> after, std::vector<std::string>& out) {
  const unsigned rk = offsetof(HostBlock, reset_kind);
  if (after[rk] != before[rk] && after[rk] > kResetKindRate)
    out.push_back("HostBlock+" + hex0x(rk, 3) + " (reset_kind): " + std::to_string(after[rk]) +
                  " is no reset the caller knows (0 none, 1 settings, 2 rate)");
}

}  // namespace

std::string host_block_field(unsigned off) {
  if (off >= sizeof(HostBlock)) return "beyond the HostBlock";
  if (off >= kContextAt && off < kContextAt + sizeof(LinkContext)) return context_field(off - kContextAt);
  if (off >= kAgentOptionsAt && off < kAgentOptionsAt + sizeof(HostBlock::agent_options)) {
    const unsigned rel = off - kAgentOptionsAt;
    return indexed("agent_options", rel / sizeof(AgentOptions)) + "." + agent_options_field(rel % sizeof(AgentOptions));
  }
  const FieldDesc* f = covering(host_fields(), off);
  if (!f) f = covering(kHostReserved, off);
  return f ? std::string(f->name) : "HostBlock+" + hex0x(off, 3);
}

std::vector<std::string> contract_violations(uint32_t block_phys, std::span<const uint8_t> before, const CallResult& r,
                                             uint64_t access_budget) {
  std::vector<std::string> out;
  check_end(r, access_budget, out);
  if (before.size() != sizeof(HostBlock) || r.block.size() != sizeof(HostBlock)) {
    out.push_back("the HostBlock is " + std::to_string(r.block.size()) + " bytes after the call and " +
                  std::to_string(before.size()) + " before it; it is " + std::to_string(sizeof(HostBlock)));
    return out;
  }
  check_changes(before, r.block, out);
  const bool ended = r.stop == Stop::kRet || r.stop == Stop::kHlt || r.stop == Stop::kSpin;
  check_context(block_phys, before, r.block, ended, out);
  check_outputs(before, r.block, out);
  return out;
}

}  // namespace sim
