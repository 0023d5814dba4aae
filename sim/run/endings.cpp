/*
 * Puts the outcome of calls and boots into words. Names and JSON keys come from two tables indexed
 * directly by enum value, and checks at compile time keep rows and enums in step. The longer
 * sentences are built from the fields of a CallReport: how the call stopped is looked at first,
 * and the exit code only for a call that returned.
 */
#include <cstddef>
#include <iterator>
#include <string>

#include "core/codes.h"
#include "sim/base/hex.h"
#include "sim/models/chips.h"
#include "sim/names/describe.h"
#include "sim/run/caller.h"

namespace sim {

namespace {

// One row per value of each ending, in the order of the enum: the words
// the text prints and the key a JSON document carries.
struct ResetDoneWords {
  ResetDone value;
  const char* key;
  const char* name;
};
// The last two rows share one key, so a JSON reader cannot tell them apart by it; only the names
// differ.
constexpr ResetDoneWords kResetDone[] = {
    {ResetDone::kNone, "none", "none"},
    {ResetDone::kSettings, "settings", "platform reset for the programmed settings (reset_kind 1)"},
    {ResetDone::kRate, "rate", "hub rate field set, then a platform reset (reset_kind 2)"},
    {ResetDone::kModule, "module", "the module reset the platform itself"},
    {ResetDone::kNotDone, "not-performed", "asked for, not performed: the calls ran out"},
    {ResetDone::kOneCall, "not-performed", "asked for, not performed: a replay is one call"},
};

struct BootEndWords {
  BootEnd value;
  const char* key;
  const char* name;
};
constexpr BootEndWords kBootEnd[] = {
    {BootEnd::kComplete, "complete", "complete"},   {BootEnd::kFatalHalt, "fatal-halt", "fatal halt"},
    {BootEnd::kBootLoop, "boot-loop", "boot loop"}, {BootEnd::kStopped, "stopped", "stopped early"},
    {BootEnd::kFailed, "failed", "call failed"},
};

// Row i must carry enum value i, because row_of indexes without searching. Two swapped rows stop
// the build instead of printing the wrong words.
template <class Row, size_t N>
constexpr bool in_enum_order(const Row (&rows)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (size_t(rows[i].value) != i) return false;
  return true;
}
// The size check counts from the last enumerator: kOneCall is 5, so six rows are needed. An
// enumerator added after it has to be named here, or the check no longer covers the whole enum.
static_assert(in_enum_order(kResetDone) && std::size(kResetDone) == size_t(ResetDone::kOneCall) + 1);
static_assert(in_enum_order(kBootEnd) && std::size(kBootEnd) == size_t(BootEnd::kFailed) + 1);

// Gives null for a value beyond the table, which the four lookups below print as "?".
template <class Row, size_t N, class E>
const Row* row_of(const Row (&rows)[N], E e) {
  return size_t(e) < N ? &rows[size_t(e)] : nullptr;
}

}  // namespace

const char* reset_done_name(ResetDone r) {
  const ResetDoneWords* w = row_of(kResetDone, r);
  return w ? w->name : "?";
}

const char* reset_done_key(ResetDone r) {
  const ResetDoneWords* w = row_of(kResetDone, r);
  return w ? w->key : "?";
}

const char* boot_end_name(BootEnd e) {
  const BootEndWords* w = row_of(kBootEnd, e);
  return w ? w->name : "?";
}

const char* boot_end_key(BootEnd e) {
  const BootEndWords* w = row_of(kBootEnd, e);
  return w ? w->key : "?";
}

// Expects a report filled by run_call, where exit_code is nonzero only after a return.
std::string call_why(const CallReport& c) {
  namespace pc = linkinit::progress;
  namespace ec = linkinit::exit_code;
  switch (c.result.stop) {
    case Stop::kSpin: {
      // The code sits in the top two bytes: 0xE1020000 reads as major e1, minor 02. A pair without
      // a known condition prints as the bare numbers.
      const uint8_t major = uint8_t(c.fatal_history >> 24), minor = uint8_t(c.fatal_history >> 16);
      const std::string cond = fatal_condition(major, minor);
      return "fatal halt " + hex(major, 2) + " " + hex(minor, 2) + (cond.empty() ? "" : ": " + cond);
    }
    case Stop::kHlt:
      return c.reset == ResetDone::kModule ? "links not all up and a socket's link field (register 0xc0) never set: "
                                             "the module set it and reset the platform"
                                           : "the processor halted and nothing reset the platform";
    case Stop::kRet:
      break;
    // The other stops have their reason in result.fault.
    default:
      return "the call did not end: " + c.result.fault;
  }
  switch (c.exit_code) {
    case ec::kRateChange:
      // Tested first, because a bit already set on entry explains the exit by itself, and naming
      // the rate index would then point to the wrong cause.
      if (c.result_flags_on_entry & linkinit::outcome_bit::kRateChange)
        return "the rate-change bit (result_flags bit 8) was left in the output area by an earlier call";
      return "the wanted rate index " + std::to_string(c.rate_result) + " differs from the I/O hubs' rate";
    case ec::kRunFlag1:
      return "run_flags bit 1 asks to stop after the pre-reset phase";
    case pc::kExitResetPending:
      // Both halves are needed. A request present on entry is blamed only if the flags did not
      // change; a call that added a flag did something of its own and gets the sentence below.
      if (c.reset_kind_on_entry && c.result_flags == c.result_flags_on_entry)  // recorded nothing new
        return "a reset request was left in the output area by an earlier call";
      return "settings were programmed that take effect at the next reset";
    case pc::kExitRunFlag0:
      return "run_flags bit 0 asks to stop after the post-reset phase";
    case pc::kComplete:
      return c.reset_kind ? "every phase ran; a setting still asks for a reset" : "every phase ran";
  }
  // Reached with exit code 0, when the scratch register held none of the known codes.
  return "returned without an exit code of the entry sequence";
}

std::string call_reset_words(const CallReport& c) {
  // A register file has no chip model to take the reset: say what the
  // module asked for and that the registers stayed as the call left them.
  constexpr const char* kUnchanged = "; with no chip models nothing changed on the registers";
  switch (c.reset) {
    case ResetDone::kRate: {
      const std::string field = "hub rate field " + std::to_string(c.hub_rate_field) + " (rate code " +
                                std::to_string(hub_field_rate_code(c.hub_rate_field)) + ")";
      // Without chip models the field was worked out but written nowhere, so the words say what
      // was asked for, not what was done.
      if (c.registers_unchanged) return "the module asked for " + field + " and a platform reset" + kUnchanged;
      return field + ", then a platform reset";
    }
    case ResetDone::kSettings:
      // The std::string is needed for the + to join the texts, since two character pointers cannot
      // be added.
      if (c.registers_unchanged)
        return std::string("the module asked for a platform reset for the programmed settings (reset_kind 1)") +
               kUnchanged;
      return reset_done_name(c.reset);
    case ResetDone::kNone:
      return "none";
    // The remaining endings need no values from the report, so the table's words will do.
    default:
      return reset_done_name(c.reset);
  }
}

}  // namespace sim
