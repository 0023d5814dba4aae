/*
 * Checks one finished call of the module against what it may do, and returns each breach as a line
 * of text. contract_violations drives the work: first how the call ended and what its trace shows,
 * then which bytes of the HostBlock changed, then the addresses left in the working context. The
 * checks share no state beyond the output vector, to which they append, so one call can yield
 * several messages. The field tables and the naming helpers turn a byte offset into a path such as
 * context.sockets[0].links[1].owner. The byte checks index by offset without testing bounds, so
 * the size test in contract_violations has to come before them.
 */
#include "contract.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/codes.h"
#include "core/records.h"
#include "host_fields.h"

namespace sim {

using namespace linkinit;

namespace {

// The casts narrow without a warning, so a listed field has to start below 65536 and be at most
// 255 bytes wide.
#define FIELD(T, name) \
  FieldDesc { #name, uint16_t(offsetof(T, name)), uint8_t(sizeof(T::name)) }

// Consulted only after host_fields() has no match, so that a stray write into a reserved range is
// still reported by name.
constexpr FieldDesc kHostReserved[] = {
    FIELD(HostBlock, reserved_011),
    FIELD(HostBlock, reserved_2dc),
    FIELD(HostBlock, reserved_594),
};

constexpr FieldDesc kAgentReserved[] = {FIELD(AgentOptions, reserved_ac)};

// context_field dereferences the lookup result, so these rows have to cover each byte of
// LinkContext behind the agents array. A field added there needs a row here too.
constexpr FieldDesc kContextFields[] = {
    FIELD(LinkContext, single_socket_mode), FIELD(LinkContext, link_profile), FIELD(LinkContext, selected_rate),
    FIELD(LinkContext, ecam_base),          FIELD(LinkContext, host),
};

// Covers the part of an AgentRecord before its links array; context_field hands the rest to
// kLinkRecordFields. Here too a byte without a row would make the lookup return nullptr, which is
// then dereferenced.
constexpr FieldDesc kAgentRecordFields[] = {
    FIELD(AgentRecord, signature),   FIELD(AgentRecord, device_id),  FIELD(AgentRecord, revision),
    FIELD(AgentRecord, bus),         FIELD(AgentRecord, index),      FIELD(AgentRecord, present),
    FIELD(AgentRecord, is_local),    FIELD(AgentRecord, link_count), FIELD(AgentRecord, node_id),
    FIELD(AgentRecord, reserved_0d), FIELD(AgentRecord, context),
};

constexpr FieldDesc kLinkRecordFields[] = {
    FIELD(LinkRecord, signature),     FIELD(LinkRecord, bus),           FIELD(LinkRecord, dev_a),
    FIELD(LinkRecord, dev_b),         FIELD(LinkRecord, dev_c),         FIELD(LinkRecord, dev_d),
    FIELD(LinkRecord, dev_e),         FIELD(LinkRecord, func_a),        FIELD(LinkRecord, func_b),
    FIELD(LinkRecord, func_c),        FIELD(LinkRecord, func_d),        FIELD(LinkRecord, func_e),
    FIELD(LinkRecord, active),        FIELD(LinkRecord, trained),       FIELD(LinkRecord, cap_code),
    FIELD(LinkRecord, index),         FIELD(LinkRecord, owner),         FIELD(LinkRecord, peer),
    FIELD(LinkRecord, peer_word),     FIELD(LinkRecord, peer_word2),    FIELD(LinkRecord, peer_bytes),
    FIELD(LinkRecord, reserved_2b),   FIELD(LinkRecord, cur_rate_code), FIELD(LinkRecord, aux_rate_code),
    FIELD(LinkRecord, min_rate_code), FIELD(LinkRecord, max_rate_code), FIELD(LinkRecord, status_b5),
    FIELD(LinkRecord, status_b4),     FIELD(LinkRecord, phy_status),    FIELD(LinkRecord, marked),
};

#undef FIELD

// Offsets inside the context are relative to this; adding it to the block's physical address gives
// the address that the context pointers must hold.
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

// digits is a minimum, padded with zeros: hex(0xCC, 3) gives 0x0cc, and a longer value is not cut.
// The longest result is 18 characters and the terminator, which fits the buffer.
std::string hex(uint64_t v, int digits = 0) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

// The name of the field of `fields` that covers byte rel, or nullptr.
const FieldDesc* covering(std::span<const FieldDesc> fields, unsigned rel) {
  for (const FieldDesc& f : fields)
    if (rel >= f.offset && rel < unsigned(f.offset) + f.width) return &f;
  return nullptr;
}

std::string indexed(const char* name, unsigned i) { return std::string(name) + "[" + std::to_string(i) + "]"; }

// Bytes that rate_fields() does not list are taken to be the three param arrays, lying back to
// back, each 6 bytes long and made of two-byte enable/value pairs. For p = 9, 9 / 6 picks param_y,
// 9 % 6 / 2 picks element 1 and the odd offset picks the second byte: param_y[1].value.
std::string rate_field(unsigned rel) {
  if (const FieldDesc* f = covering(rate_fields(), rel)) return std::string(f->name);
  static constexpr const char* kPairs[] = {"param_x", "param_y", "param_z"};
  const unsigned p = rel - offsetof(RateOptions, param_x);
  return indexed(kPairs[p / sizeof(RateOptions::param_x)], p % 6 / 2) + (p % 2 ? ".value" : ".enable");
}

// Splits at rate_options: bytes before it are looked up in link_fields(), and from there on the
// offset is divided into an element number and a remainder for rate_field.
std::string link_options_field(unsigned rel) {
  if (rel < kRateOptionsAt) return std::string(covering(link_fields(), rel)->name);
  const unsigned r = rel - kRateOptionsAt;
  return indexed("rate_options", r / sizeof(RateOptions)) + "." + rate_field(r % sizeof(RateOptions));
}

// Relies on link_options being the first member of AgentOptions, so that rel needs no base
// subtracted. Past that array, either agent_fields() or kAgentReserved has to cover the byte.
std::string agent_options_field(unsigned rel) {
  if (rel < sizeof(AgentOptions::link_options))
    return indexed("link_options", rel / sizeof(LinkOptions)) + "." + link_options_field(rel % sizeof(LinkOptions));
  const FieldDesc* f = covering(agent_fields(), rel);
  if (!f) f = covering(kAgentReserved, rel);
  return std::string(f->name);
}

// Agent records are numbered through, sockets first and hubs after them, so k == kSocketCount is
// context.hubs[0].
std::string agent_record_name(unsigned k) {
  return k < kSocketCount ? indexed("context.sockets", k) : indexed("context.hubs", k - kSocketCount);
}

// Treats the agent records as the start of LinkContext and the links as the tail of each record.
// Division finds the record or link, and the remainder is the offset inside it.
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
  // Allowed here for any new value; check_changes separately insists that the new value is zero.
  if (off == offsetof(HostBlock, early_rev_targets)) return true;
  static constexpr unsigned kOutput[][2] = {
      {offsetof(HostBlock, result_flags), sizeof(HostBlock::result_flags)},
      {offsetof(HostBlock, reset_kind), 1},
      {offsetof(HostBlock, rate_result), 1},
      {offsetof(HostBlock, rate_index), 1},
  };
  for (const auto& [at, width] : kOutput)
    if (off >= at && off < at + width) return true;
  // Only the first kSocketCount entries of agent_options pass, so a change to the options of a
  // later entry is reported.
  if (off < kAgentOptionsAt || off >= kAgentOptionsAt + kSocketCount * sizeof(AgentOptions)) return false;
  const unsigned in_agent = (off - kAgentOptionsAt) % sizeof(AgentOptions);
  if (in_agent >= sizeof(AgentOptions::link_options)) return false;
  const unsigned in_link = in_agent % sizeof(LinkOptions);
  if (in_link < kRateOptionsAt) return false;
  // The remainder drops the rate_options element number, so param_y is open to change in every
  // element, while param_x, param_z and the other rate fields stay closed.
  const unsigned in_rate = (in_link - kRateOptionsAt) % sizeof(RateOptions);
  return in_rate >= offsetof(RateOptions, param_y) &&
         in_rate < offsetof(RateOptions, param_y) + sizeof(RateOptions::param_y);
}

// Copies the bytes because off need not be aligned for T. The caller has to make sure that off +
// sizeof(T) lies within the block.
template <class T>
T load(std::span<const uint8_t> block, unsigned off) {
  T v;
  std::memcpy(&v, block.data() + off, sizeof v);
  return v;
}

// Only a full 32-bit configuration write matches; a narrower one to the same register does not
// count.
bool is_write(const Event& e, Bdf bdf, unsigned off) {
  return e.kind == Event::kCfgWrite && e.width == 32 && e.bdf == bdf && e.off == off;
}

// The processor may only stop for a reason: the halt right after the module
// reset the platform (bit 10 of the reset control register written 0, then
// 1), the fatal loop right after the fatal code went into the history
// register and its major code to the post port. Any other stop hangs the board.
void check_stop_cause(const CallResult& r, std::vector<std::string>& out) {
  // check_end calls this only with a trace that is not empty, so n - 1 cannot wrap, and for a halt
  // or spin it has already confirmed that the last event is the end event.
  const size_t n = r.trace.size();
  if (r.stop == Stop::kHlt) {
    const Event* writes[2] = {nullptr, nullptr};  // the last two configuration writes, latest first
    // Starts just before the end event and walks back. Events of other kinds may lie between the
    // two writes, but another configuration write may not.
    for (size_t i = n - 1; i-- > 0 && !writes[1];)
      if (r.trace[i].kind == Event::kCfgWrite) (writes[0] ? writes[1] : writes[0]) = &r.trace[i];
    // writes[1] is the older of the two. Values 0x000 and then 0x400 pass; the reverse order
    // fails, and so does a single write with the bit set. The other bits are not looked at.
    const bool reset = writes[1] && is_write(*writes[1], kResetFunction, kResetControl) &&
                       is_write(*writes[0], kResetFunction, kResetControl) && !(writes[1]->value & kPlatformReset) &&
                       (writes[0]->value & kPlatformReset);
    if (!reset)
      out.push_back(
          "the call halted without resetting the platform just before (bit 10 of 00:14.2+0cc written 0, "
          "then 1, as the last two configuration writes)");
  } else if (r.stop == Stop::kSpin) {
    // The port write has to be the event directly before the end. The history write is looser: it
    // is the latest configuration write, whatever lies between it and the port write.
    const Event* port = n >= 2 && r.trace[n - 2].kind == Event::kOut ? &r.trace[n - 2] : nullptr;
    const Event* history = nullptr;
    for (size_t i = n - 1; i-- > 0 && !history;)
      if (r.trace[i].kind == Event::kCfgWrite) history = &r.trace[i];
    // Agreement between the register and the port is not enough: the port byte must also be one of
    // the known major codes.
    bool known = false;
    for (uint8_t major : kFatalMajors) known |= port && port->value == major;
    if (!port || !history || !is_write(*history, kScratchFunction, kFatalHistory) || !known ||
        (history->value >> 24) != port->value)
      out.push_back(
          "the call entered the fatal loop without a fatal code: its major code goes into bits 24..31 of "
          "00:14.1+0a0 and then to the post port, right before the loop");
  }
}

// Judges the way the call ended, its access count and the shape of its trace. A fault or limit
// stop does not cut the checks short, so such a call can also be reported for its budget. Using
// exactly the budget is allowed.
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
  if (r.trace.empty()) return;  // the machine did not trace
  size_t ends = 0;
  for (const Event& e : r.trace) ends += e.kind == Event::kRet || e.kind == Event::kHlt || e.kind == Event::kSpin;
  const Event::Kind last = r.trace.back().kind;
  // A return, halt or spin must leave exactly one end event, in last place; the other stops must
  // leave none. For those, want falls through to kSpin but is not used, because ended is false.
  const bool ended = r.stop == Stop::kRet || r.stop == Stop::kHlt || r.stop == Stop::kSpin;
  const Event::Kind want = r.stop == Stop::kRet ? Event::kRet : r.stop == Stop::kHlt ? Event::kHlt : Event::kSpin;
  if (ends != (ended ? 1 : 0) || (ended && last != want)) {
    out.push_back("the trace has " + std::to_string(ends) + " end events and ends with \"" +
                  format_event(r.trace.back()) + "\" for a call that ended in " + stop_name(r.stop));
    // check_stop_cause counts back from the end event, so it would read the wrong events in a
    // trace of another shape.
    return;
  }
  check_stop_cause(r, out);
}

void check_changes(std::span<const uint8_t> before, std::span<const uint8_t> after, std::vector<std::string>& out) {
  // The loop header does not advance off: each pass moves it by one byte or past the whole
  // reported run.
  for (unsigned off = 0; off < before.size();) {
    if (before[off] == after[off] || may_change(off)) {
      ++off;
      continue;
    }
    // One message per field: a wild write names the run it covered.
    const std::string field = host_block_field(off);
    // A run also ends at an unchanged byte, so a field whose bytes 0, 1 and 3 changed gives two
    // messages.
    unsigned end = off + 1;
    while (end < before.size() && before[end] != after[end] && !may_change(end) && host_block_field(end) == field)
      ++end;
    // Bytes are listed in memory order, so a little-endian 0x00000400 is shown as 00040000. The
    // substr drops the 0x prefix.
    std::string was, now;
    for (unsigned i = off; i < end; ++i) {
      was += hex(before[i], 2).substr(2);
      now += hex(after[i], 2).substr(2);
    }
    out.push_back("HostBlock+" + hex(off, 3) + " (" + field + "): " + std::to_string(end - off) +
                  " byte(s) changed from " + was + " to " + now + "; the module may not write there");
    off = end;
  }

  // Going from 0x03 to 0x00 passes, while 0x03 to 0x01 is reported: clearing means the whole byte,
  // not single bits.
  const unsigned ert = offsetof(HostBlock, early_rev_targets);
  if (after[ert] != before[ert] && after[ert] != 0)
    out.push_back("HostBlock+" + hex(ert, 3) + " (early_rev_targets): changed from " + hex(before[ert], 2) + " to " +
                  hex(after[ert], 2) + "; the module may only clear it");

  const unsigned rf = offsetof(HostBlock, result_flags);
  const uint32_t was = load<uint32_t>(before, rf), now = load<uint32_t>(after, rf);
  // Every bit set before must still be set. With 0x5 before and 0x6 after, the AND is 0x4, so the
  // message names 0x1 as cleared; the newly set 0x2 is no breach.
  if ((now & was) != was)
    out.push_back("HostBlock+" + hex(rf, 3) + " (result_flags): " + hex(was, 8) + " became " + hex(now, 8) +
                  "; bits are only ever OR-ed in, yet " + hex(was & ~now, 8) + " were cleared");
}

// may_change lets the whole context through, so this is where its contents are judged. A zero
// address counts as not set and is accepted; any other must be the exact physical address of the
// structure meant, worked out from block_phys.
void check_context(uint32_t block_phys, std::span<const uint8_t> after, std::vector<std::string>& out) {
  const uint32_t context_phys = block_phys + kContextAt;
  auto agent_phys = [&](unsigned k) { return uint32_t(context_phys + k * sizeof(AgentRecord)); };
  auto link_phys = [&](unsigned k, unsigned j) {
    return uint32_t(agent_phys(k) + kAgentLinksAt + j * sizeof(LinkRecord));
  };
  // What an address points at, for messages.
  auto target = [&](uint32_t phys) {
    // The subtraction is unsigned, so an address below the block wraps to a large value and is
    // also called outside. With the block at 0x1000, 0x0FFF gives 0xFFFFFFFF.
    const uint32_t rel = phys - block_phys;
    return rel < after.size() ? "HostBlock+" + hex(rel, 3) + ", inside " + host_block_field(rel)
                              : std::string("outside the HostBlock");
  };
  auto field_at = [&](unsigned off) { return "HostBlock+" + hex(off, 3) + " (" + host_block_field(off) + ")"; };

  const unsigned host_off = kContextAt + offsetof(LinkContext, host);
  if (const uint32_t host = load<uint32_t>(after, host_off); host != 0 && host != block_phys)
    out.push_back(field_at(host_off) + ": " + hex(host, 8) + " (" + target(host) +
                  ") is not the address of the HostBlock, " + hex(block_phys, 8));

  for (unsigned k = 0; k < kAgentCount; ++k) {
    // Back from a physical address to an offset, because after is indexed from the start of the
    // block.
    const unsigned a_off = agent_phys(k) - block_phys;
    const unsigned ctx_off = a_off + offsetof(AgentRecord, context);
    if (const uint32_t ctx = load<uint32_t>(after, ctx_off); ctx != 0 && ctx != context_phys)
      out.push_back(field_at(ctx_off) + ": " + hex(ctx, 8) + " (" + target(ctx) +
                    ") is not the address of the LinkContext, " + hex(context_phys, 8));
    // Tested against zero and not against the bytes before the call, so a nonzero value that was
    // already there is reported as well.
    if (after[a_off + offsetof(AgentRecord, reserved_0d)] != 0)
      out.push_back(field_at(a_off + offsetof(AgentRecord, reserved_0d)) + ": a reserved byte was written");

    for (unsigned j = 0; j < kLinksPerAgent; ++j) {
      const unsigned l_off = link_phys(k, j) - block_phys;
      const unsigned owner_off = l_off + offsetof(LinkRecord, owner);
      if (const uint32_t owner = load<uint32_t>(after, owner_off); owner != 0 && owner != agent_phys(k)) {
        // An address that is the start of another agent's record is named as that record, which
        // tells a mixed-up owner from a stray address.
        std::string what = target(owner);
        for (unsigned other = 0; other < kAgentCount; ++other)
          if (owner == agent_phys(other)) what = "the record of " + agent_record_name(other);
        out.push_back(field_at(owner_off) + ": " + hex(owner, 8) + " (" + what +
                      ") is not the AgentRecord that holds the link, " + hex(agent_phys(k), 8));
      }
      const unsigned peer_off = l_off + offsetof(LinkRecord, peer);
      if (const uint32_t peer = load<uint32_t>(after, peer_off); peer != 0) {
        // Any link record of the block will do, but only its first byte: an address a few bytes
        // into a record is refused.
        bool is_link = false;
        for (unsigned pk = 0; pk < kAgentCount; ++pk)
          for (unsigned pj = 0; pj < kLinksPerAgent; ++pj) is_link |= peer == link_phys(pk, pj);
        if (!is_link)
          out.push_back(field_at(peer_off) + ": " + hex(peer, 8) + " (" + target(peer) +
                        ") is not the address of a LinkRecord of this block");
      }
      const unsigned res = l_off + offsetof(LinkRecord, reserved_2b);
      for (unsigned i = 0; i < sizeof(LinkRecord::reserved_2b); ++i)
        if (after[res + i] != 0) {
          out.push_back(field_at(res + i) + ": a reserved byte was written");
          // One message per link record is enough; this leaves only the byte loop, and the next
          // link is still checked.
          break;
        }
    }
  }
}

}  // namespace

// Nested structures are resolved first and plain fields last. check_changes also compares these
// names to find where a field ends, so two neighbouring fields need different names.
std::string host_block_field(unsigned off) {
  if (off >= sizeof(HostBlock)) return "beyond the HostBlock";
  if (off >= kContextAt && off < kContextAt + sizeof(LinkContext)) return context_field(off - kContextAt);
  if (off >= kAgentOptionsAt && off < kAgentOptionsAt + sizeof(HostBlock::agent_options)) {
    const unsigned rel = off - kAgentOptionsAt;
    return indexed("agent_options", rel / sizeof(AgentOptions)) + "." + agent_options_field(rel % sizeof(AgentOptions));
  }
  const FieldDesc* f = covering(host_fields(), off);
  if (!f) f = covering(kHostReserved, off);
  // The fallback name contains the offset, so it differs from byte to byte, and check_changes
  // reports each such byte on its own.
  return f ? std::string(f->name) : "HostBlock+" + hex(off, 3);
}

// before is the block as it was handed to the call, and block_phys the address it was handed over
// at. An empty result means that none of the checks objected. The block is examined however the
// call ended, so a faulted call also shows what it wrote before the fault.
std::vector<std::string> contract_violations(uint32_t block_phys, std::span<const uint8_t> before, const CallResult& r,
                                             uint64_t access_budget) {
  std::vector<std::string> out;
  check_end(r, access_budget, out);
  // The end of the call needs no block and is already judged; the remaining checks would read past
  // a block that is too short.
  if (before.size() != sizeof(HostBlock) || r.block.size() != sizeof(HostBlock)) {
    out.push_back("the HostBlock is " + std::to_string(r.block.size()) + " bytes after the call and " +
                  std::to_string(before.size()) + " before it; it is " + std::to_string(sizeof(HostBlock)));
    return out;
  }
  check_changes(before, r.block, out);
  check_context(block_phys, r.block, out);
  return out;
}

}  // namespace sim
