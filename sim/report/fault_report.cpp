/*
 * Runs campaigns of fault injections, reads their reports back from JSON and merges the reports of
 * the shards of one run. run_fault_campaigns deals the chosen injections out to shards, boots the
 * ones of its own shard and files each result in a tally and, if it stands out, in a list.
 * read_fault_report rebuilds the same FaultReport and refuses one whose names, types or sums
 * disagree; merge_fault_reports puts each file through it before adding the tallies up. The checks
 * repeat the rules of the run (what gets listed, how the sample caps a kind), so a change to one
 * side needs the same change on the other. Refusals are thrown as InputError.
 */
#include "sim/report/fault_report.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "sim/base/files.h"

namespace sim {

namespace {

using nlohmann::json;
using T = json::value_t;

// Callers rely on this never returning: boot_end_named ends in it without a return value, and the
// parsers use their out parameters right after it. An empty key leaves the quoted part out, for
// complaints about the file as a whole.
[[noreturn]] void bad(const std::string& file, const std::string& key, const std::string& what) {
  throw InputError(file + ": " + (key.empty() ? "" : "\"" + key + "\": ") + what);
}

// Covers just the types that member() is asked for in this file; the default stands for an object,
// so asking for a further type needs a case here.
const char* type_words(T type) {
  switch (type) {
    case T::string:
      return "a string";
    case T::number_unsigned:
      return "a count";
    case T::array:
      return "an array";
    default:
      return "an object";
  }
}

// The type must match exactly. The JSON parser stores a whole number as number_unsigned only if it
// is not negative and fits 64 bits, so -1 and 1.0 are refused as counts. find() on a value that is
// no object gives end(), which ends in the "missing" message. The result points into j, which has
// to outlive it.
const json& member(const json& j, const std::string& file, const std::string& where, const char* key, T type) {
  const std::string path = where.empty() ? key : where + "." + key;
  const auto it = j.find(key);
  if (it == j.end()) bad(file, path, "missing; expected a report of linkinit faults --json");
  if (it->type() != type) bad(file, path, std::string("expected ") + type_words(type) + ", found " + it->type_name());
  return *it;
}

std::string text_of(const json& j, const std::string& file, const std::string& where, const char* key) {
  return member(j, file, where, key, T::string).get<std::string>();
}

uint64_t count_of(const json& j, const std::string& file, const std::string& where, const char* key) {
  return member(j, file, where, key, T::number_unsigned).get<uint64_t>();
}

// Sums that a report claims never wrap: a count past 2^64 - 1 is no count.
uint64_t add(uint64_t a, uint64_t b, const std::string& file, const std::string& key) {
  uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) bad(file, key, "add up past 2^64 - 1; not the counts of a run");
  return sum;
}

FaultKind kind_named(const std::string& name, const std::string& file, const std::string& key) {
  FaultKind k;
  if (!parse_fault_kind(name, k)) bad(file, key, "\"" + name + "\" is no fault kind");
  return k;
}

// Searches the names that boot_end_name gives, so the two cannot drift apart. A BootEnd left out
// of this list is refused when a report names it.
BootEnd boot_end_named(const std::string& name, const std::string& file, const std::string& key) {
  for (BootEnd e : {BootEnd::kComplete, BootEnd::kFatalHalt, BootEnd::kBootLoop, BootEnd::kStopped, BootEnd::kFailed})
    if (name == boot_end_name(e)) return e;
  bad(file, key, "expected how a boot ends (complete, fatal halt, boot loop, ...), found \"" + name + "\"");
}

// Takes exactly "0x" and two hex digits. Comparing the end pointer with the end of the text is
// what catches a bad second digit: for "0x1g" from_chars stops at the g, having read one digit
// without an error.
uint8_t hex_byte(const json& j, const std::string& file, const std::string& where, const char* key) {
  const std::string v = text_of(j, file, where, key);
  unsigned byte = 0;
  const bool ok = v.size() == 4 && v.compare(0, 2, "0x") == 0 &&
                  std::from_chars(v.data() + 2, v.data() + 4, byte, 16).ptr == v.data() + 4;
  if (!ok) bad(file, where + "." + key, "expected a byte such as \"0xe1\", found \"" + v + "\"");
  return uint8_t(byte);
}

// A kind → count object; every count added into `into`.
void kind_counts(const json& j, const std::string& file, const std::string& key, std::map<FaultKind, uint64_t>& into) {
  for (const auto& [name, n] : j.items()) {
    const FaultKind k = kind_named(name, file, key + "." + name);
    if (!n.is_number_unsigned()) bad(file, key + "." + name, "expected a count");
    // into[k] starts at 0 for a kind not seen before, and a kind that is already there is added
    // to, not replaced.
    into[k] = add(into[k], n.get<uint64_t>(), file, key + "." + name);
  }
}

// Reads one element of "campaigns" and checks each field by itself; check_campaign compares the
// fields with each other later, once the lists are read too. `at` is the path of the element, such
// as campaigns[0], and serves the messages only.
CampaignFigures read_campaign(const json& c, const std::string& file, const std::string& at) {
  if (!c.is_object()) bad(file, at, "expected an object of one scenario's figures");
  CampaignFigures f;
  f.scenario = text_of(c, file, at, "scenario");
  f.route = text_of(c, file, at, "route");
  const std::string ref_at = at + ".reference";
  const json& ref = member(c, file, at, "reference", T::object);
  f.reference = boot_end_named(text_of(ref, file, ref_at, "end"), file, ref_at + ".end");
  const std::string outcome = text_of(ref, file, ref_at, "outcome");
  if (!parse_fault_outcome(outcome, f.reference_outcome))
    bad(file, ref_at + ".outcome", "\"" + outcome + "\" is no outcome");
  // Clamped before the cast: 5000000000 becomes 4294967295, where the cast alone would wrap to
  // 705032704.
  f.reference_calls = unsigned(std::min<uint64_t>(count_of(ref, file, ref_at, "calls"), ~0u));
  // Only a reference boot that ended fatal has a code to read. For other outcomes both bytes keep
  // their defaults, so same_campaign finds them equal between shards.
  if (f.reference_outcome == FaultOutcome::kFatal) {
    const json& fatal = member(ref, file, ref_at, "fatal", T::object);
    f.reference_major = hex_byte(fatal, file, ref_at + ".fatal", "major");
    f.reference_minor = hex_byte(fatal, file, ref_at + ".fatal", "minor");
  }
  kind_counts(member(c, file, at, "offered", T::object), file, at + ".offered", f.offered);

  const json& counts = member(c, file, at, "counts", T::object);
  for (const auto& [kname, row] : counts.items()) {
    const std::string key = at + ".counts." + kname;
    const FaultKind kind = kind_named(kname, file, key);
    if (!row.is_object()) bad(file, key, "expected an object of counts by outcome");
    // Creates the row even if the object is empty, so a kind may be in counts without any outcome.
    // Readers of the tally have to look outcomes up with find, not expect them.
    auto& into = f.tally.counts[kind];
    for (const auto& [oname, n] : row.items()) {
      FaultOutcome o;
      if (!parse_fault_outcome(oname, o)) bad(file, key + "." + oname, "\"" + oname + "\" is no outcome");
      if (!n.is_number_unsigned()) bad(file, key + "." + oname, "expected a count");
      into[o] = add(into[o], n.get<uint64_t>(), file, key + "." + oname);
    }
  }
  kind_counts(member(c, file, at, "as_clean_boot", T::object), file, at + ".as_clean_boot", f.tally.as_reference);
  kind_counts(member(c, file, at, "diverged", T::object), file, at + ".diverged", f.tally.diverged);
  for (const auto& [kname, row] : member(c, file, at, "causes", T::object).items()) {
    const std::string key = at + ".causes." + kname;
    const FaultKind kind = kind_named(kname, file, key);
    if (!row.is_object()) bad(file, key, "expected an object of counts by cause");
    for (const auto& [cname, n] : row.items()) {
      DivergenceCause cause;
      if (!parse_divergence_cause(cname, cause)) bad(file, key + "." + cname, "\"" + cname + "\" is no cause");
      if (!n.is_number_unsigned()) bad(file, key + "." + cname, "expected a count");
      f.tally.causes[kind][cause] = add(f.tally.causes[kind][cause], n.get<uint64_t>(), file, key + "." + cname);
    }
  }
  for (const json& fc : member(c, file, at, "fatal_codes", T::array)) {
    const std::string key = at + ".fatal_codes";
    if (!fc.is_object()) bad(file, key, "expected objects of major, minor and count");
    // The major byte goes in the high half: "0xe1" and "0x02" give the key 0xe102. A pair listed
    // twice adds up under one key.
    const uint16_t code = uint16_t(hex_byte(fc, file, key, "major") << 8 | hex_byte(fc, file, key, "minor"));
    f.tally.fatal_codes[code] = add(f.tally.fatal_codes[code], count_of(fc, file, key, "count"), file, key);
  }
  return f;
}

// `failure` tells which list the entry comes from, and with it which outcomes are allowed:
// contract break or hang in "failures", stopped or diverged in "notable". A reproducer is required
// only in the first, a cause only for a divergence.
FaultEntry read_entry(const json& e, const std::string& file, const std::string& at, bool failure) {
  if (!e.is_object()) bad(file, at, "expected objects");
  FaultEntry f{text_of(e, file, at, "scenario"),
               text_of(e, file, at, "route"),
               text_of(e, file, at, "injection"),
               text_of(e, file, at, "outcome"),
               text_of(e, file, at, "description"),
               text_of(e, file, at, "detail"),
               {},
               {}};
  // The parsed value is dropped; this only proves that the id can be parsed. The sort in
  // merge_fault_reports parses it again and does not look at the result, relying on this check.
  Injection inj;
  if (!parse_injection(f.id, inj)) bad(file, at + ".injection", "\"" + f.id + "\" names no injection");
  if (failure) {
    if (f.outcome != "contract break" && f.outcome != "hang")
      bad(file, at + ".outcome", "expected contract break or hang, found \"" + f.outcome + "\"");
    f.reproducer = text_of(e, file, at, "reproducer");
  } else {
    if (f.outcome != "stopped" && f.outcome != "diverged")
      bad(file, at + ".outcome", "expected stopped or diverged, found \"" + f.outcome + "\"");
    if (f.outcome == "diverged") {
      f.cause = text_of(e, file, at, "cause");
      DivergenceCause c;
      if (!parse_divergence_cause(f.cause, c)) bad(file, at + ".cause", "\"" + f.cause + "\" is no cause");
    }
  }
  return f;
}

uint64_t sum(const std::map<FaultKind, uint64_t>& m) {
  uint64_t n = 0;
  for (const auto& [k, v] : m) n += v;
  return n;
}

// Looks each row up with find because a kind without this outcome has no cell for it; such a kind
// counts as 0.
uint64_t outcome_sum(const FaultTally& t, FaultOutcome o) {
  uint64_t n = 0;
  for (const auto& [k, row] : t.counts) {
    const auto it = row.find(o);
    n += it == row.end() ? 0 : it->second;
  }
  return n;
}

// The figures of one campaign against one another and its lists.
void check_campaign(const FaultReport& r, size_t i, const std::string& file, uint64_t injections) {
  const CampaignFigures& c = r.campaigns[i];
  const std::string at = "campaigns[" + std::to_string(i) + "]";
  const FaultTally& t = c.tally;
  // Each boot sits in one cell, under its kind and its outcome, so the cells together must give
  // the number of injections that the campaign claims.
  uint64_t boots = 0;
  for (const auto& [k, row] : t.counts)
    for (const auto& [o, n] : row) boots = add(boots, n, file, at + ".counts");
  if (boots != injections)
    bad(file, at + ".counts",
        "add up to " + std::to_string(boots) + " boots, the report says " + std::to_string(injections) + " injections");
  // An upper bound only, since a shard runs just its part of the selection. merge_fault_reports
  // asks for the exact number once all shards are in.
  if (injections > c.selected(r.kinds, r.sample))
    bad(file, at + ".injections",
        std::to_string(injections) + " injections, more than the " + std::to_string(c.selected(r.kinds, r.sample)) +
            " its scenario offers");
  // as_reference is a part of the boots counted under the reference's own outcome, so kind by kind
  // it cannot exceed them. If the reference completed, it must be 0. Later steps subtract these
  // figures from the outcome sums without a test of their own; this check keeps those unsigned
  // results from wrapping.
  for (const auto& [k, n] : t.as_reference) {
    const auto row = t.counts.find(k);
    const uint64_t ended =
        row == t.counts.end() || !row->second.count(c.reference_outcome) ? 0 : row->second.at(c.reference_outcome);
    if (n > ended || (n && c.reference_outcome == FaultOutcome::kComplete))
      bad(file, at + ".as_clean_boot." + fault_kind_name(k),
          std::to_string(n) + " boots ended as the clean boot, more than the " + std::to_string(ended) +
              " that ended in " + fault_outcome_name(c.reference_outcome));
  }
  for (const auto& [k, n] : t.diverged) {
    uint64_t by_cause = 0;
    if (const auto it = t.causes.find(k); it != t.causes.end())
      for (const auto& [cause, m] : it->second) by_cause += m;
    if (by_cause != n)
      bad(file, at + ".causes." + fault_kind_name(k),
          "add up to " + std::to_string(by_cause) + ", the report has " + std::to_string(n) + " diverged");
  }
  uint64_t fatal = 0;
  for (const auto& [code, n] : t.fatal_codes) fatal += n;
  if (fatal != outcome_sum(t, FaultOutcome::kFatal))
    bad(file, at + ".fatal_codes",
        "add up to " + std::to_string(fatal) + " fatal halts, the counts have " +
            std::to_string(outcome_sum(t, FaultOutcome::kFatal)));

  // run_fault_campaigns does not list stops and failures that merely repeat the reference, so they
  // have to come off the counts before these are compared with the lists. own() is nonzero for the
  // reference's outcome alone. With 5 contract breaks, 3 hangs and a reference that hangs, 2 of
  // them as the reference, the failures to be listed are 5 + 3 - 0 - 2 = 6.
  auto own = [&](FaultOutcome o) { return c.reference_outcome == o ? sum(t.as_reference) : 0; };
  const uint64_t failures = outcome_sum(t, FaultOutcome::kContractBreak) + outcome_sum(t, FaultOutcome::kHang) -
                            own(FaultOutcome::kContractBreak) - own(FaultOutcome::kHang);
  const uint64_t stopped = outcome_sum(t, FaultOutcome::kStopped) - own(FaultOutcome::kStopped);
  uint64_t listed_failures = 0, listed_stopped = 0, listed_diverged = 0;
  for (const FaultEntry& e : r.failures) listed_failures += e.scenario == c.scenario && e.route == c.route;
  // Every notable entry that is not "stopped" is taken for a divergence; read_entry admits no
  // third outcome here.
  for (const FaultEntry& e : r.notable)
    if (e.scenario == c.scenario && e.route == c.route) ++(e.outcome == "stopped" ? listed_stopped : listed_diverged);
  auto differ = [&](const char* list, const char* what, uint64_t listed, uint64_t counted) {
    if (listed != counted)
      bad(file, list,
          "lists " + std::to_string(listed) + " " + what + " of " + c.scenario + " on the " + c.route +
              " route; its counts have " + std::to_string(counted));
  };
  differ("failures", "contract breaks and hangs", listed_failures, failures);
  differ("notable", "early stops", listed_stopped, stopped);
  differ("notable", "divergences", listed_diverged, sum(t.diverged));
}

// Tells whether two shards ran the same campaign. The tally is left out because it differs from
// shard to shard; `offered` belongs in, as it counts the whole injection space and not the shard's
// part.
bool same_campaign(const CampaignFigures& a, const CampaignFigures& b) {
  return a.scenario == b.scenario && a.route == b.route && a.offered == b.offered && a.reference == b.reference &&
         a.reference_outcome == b.reference_outcome && a.reference_calls == b.reference_calls &&
         a.reference_major == b.reference_major && a.reference_minor == b.reference_minor;
}

// Adds cell by cell and creates the cells that `into` lacks. `file` serves only to name the report
// whose figures made a sum overflow.
void add_tally(FaultTally& into, const FaultTally& t, const std::string& file) {
  for (const auto& [k, row] : t.counts)
    for (const auto& [o, n] : row) into.counts[k][o] = add(into.counts[k][o], n, file, "counts");
  for (const auto& [k, n] : t.as_reference) into.as_reference[k] = add(into.as_reference[k], n, file, "as_clean_boot");
  for (const auto& [k, n] : t.diverged) into.diverged[k] = add(into.diverged[k], n, file, "diverged");
  for (const auto& [k, row] : t.causes)
    for (const auto& [c, n] : row) into.causes[k][c] = add(into.causes[k][c], n, file, "causes");
  for (const auto& [code, n] : t.fatal_codes)
    into.fatal_codes[code] = add(into.fatal_codes[code], n, file, "fatal_codes");
}

}  // namespace

// Accepts K/N with 1 <= K <= N, so "2/8" gives index 2 and count 8. The text is cut at the first
// slash, which makes "2/8/3" fail on the rest "8/3". `what` opens the message and names where the
// text came from, as parse_fault_shard serves more than one source.
FaultShard parse_fault_shard(std::string_view text, const std::string& what) {
  const size_t slash = text.find('/');
  FaultShard s;
  auto number = [](std::string_view t, unsigned& v) {
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The digit test refuses signs and blanks, ec refuses a number too large for unsigned, and the
    // end pointer makes sure that the whole text was used.
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos && ec == std::errc() &&
           end == t.data() + t.size();
  };
  if (slash == std::string_view::npos || !number(text.substr(0, slash), s.index) ||
      !number(text.substr(slash + 1), s.count))
    throw InputError(what + ": expected K/N, two numbers such as 2/8 with N at most 4294967295, found \"" +
                     std::string(text) + "\"");
  if (s.count == 0 || s.index == 0 || s.index > s.count)
    throw InputError(what + ": expected K/N with 1 <= K <= N, found \"" + std::string(text) + "\"");
  return s;
}

uint64_t CampaignFigures::space() const { return sum(offered); }

// How many injections the whole run takes from this campaign, before sharding. An empty `kinds`
// means all kinds and a sample of 0 means no limit; otherwise the limit holds for each kind by
// itself. With 500 and 30 offered, a sample of 100 gives 100 + 30 = 130, a sample of 0 gives 530.
uint64_t CampaignFigures::selected(const std::vector<FaultKind>& kinds, uint64_t sample) const {
  uint64_t n = 0;
  for (const auto& [k, offer] : offered)
    if (kinds.empty() || std::find(kinds.begin(), kinds.end(), k) != kinds.end())
      n += sample == 0 || offer <= sample ? offer : sample;
  return n;
}

// Built anew on each call, and throws InputError if a sum passes 2^64 - 1.
FaultTally FaultReport::total() const {
  FaultTally t;
  for (const CampaignFigures& c : campaigns) add_tally(t, c.tally, "");
  return t;
}

// The order matters: the schema version comes before the fields whose meaning depends on it, kinds
// and sample before the campaigns are checked against them, and both lists before check_campaign,
// which counts their entries. Nothing is returned from a report that fails any check.
FaultReport read_fault_report(const std::string& file, int schema_version) {
  const std::string text = read_input_file(file, "fault report");
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    bad(file, "", std::string("not JSON: ") + e.what());
  }
  // The type test has to come first, because value() throws an exception of its own on anything
  // but an object.
  if (!j.is_object() || j.value("command", "") != "faults")
    bad(file, "", "expected a JSON object, a report of linkinit faults --json");
  if (j.contains("error")) bad(file, "error", "the report of a run that failed: " + j["error"].dump());
  FaultReport r;
  const uint64_t schema = count_of(j, file, "", "schema_version");
  if (schema != uint64_t(schema_version))
    bad(file, "schema_version",
        "is " + std::to_string(schema) + "; this linkinit reads reports of schema " + std::to_string(schema_version));
  r.schema_version = int(schema);
  const json& tool = member(j, file, "", "tool", T::object);
  r.tool_version = text_of(tool, file, "tool", "version");
  // The git id and the image hash are optional: if missing or not a string, the field keeps its
  // default. A merge still compares them, so a shard that has one does not go with a shard that
  // lacks it.
  if (const auto g = tool.find("git"); g != tool.end() && g->is_string()) r.tool_git = g->get<std::string>();
  if (const auto img = j.find("image"); img != j.end() && img->is_object())
    if (const auto sha = img->find("sha256"); sha != img->end() && sha->is_string()) r.image_sha256 = *sha;

  for (const json& k : member(j, file, "", "kinds", T::array)) {
    if (!k.is_string()) bad(file, "kinds", "expected fault kind names, found " + k.dump());
    r.kinds.push_back(kind_named(k.get<std::string>(), file, "kinds"));
  }
  r.sample = count_of(j, file, "", "sample");
  r.shard = parse_fault_shard(text_of(j, file, "", "shard"), file + ": \"shard\"");
  const json& campaigns = member(j, file, "", "campaigns", T::array);
  if (campaigns.empty()) bad(file, "campaigns", "empty; a run has at least one scenario");
  // Holds the injection count that each campaign claims, under the same index as r.campaigns,
  // until check_campaign can compare it with the tally.
  std::vector<uint64_t> injections;
  for (size_t i = 0; i < campaigns.size(); ++i) {
    const std::string at = "campaigns[" + std::to_string(i) + "]";
    r.campaigns.push_back(read_campaign(campaigns[i], file, at));
    injections.push_back(count_of(campaigns[i], file, at, "injections"));
    // Scenario and route together identify a campaign. If a pair came twice, an entry of the lists
    // would count for both campaigns.
    for (size_t k = 0; k < i; ++k)
      if (r.campaigns[k].scenario == r.campaigns[i].scenario && r.campaigns[k].route == r.campaigns[i].route)
        bad(file, at, r.campaigns[i].scenario + " on the " + r.campaigns[i].route + " route again");
  }
  for (const char* list : {"failures", "notable"}) {
    const bool failures = list == std::string("failures");
    const json& a = member(j, file, "", list, T::array);
    for (size_t i = 0; i < a.size(); ++i) {
      FaultEntry e = read_entry(a[i], file, std::string(list) + "[" + std::to_string(i) + "]", failures);
      // check_campaign counts only entries that match the campaign at hand, so one that belongs to
      // no campaign would slip past it. This test also lets the sort of a merge find the campaign
      // of each entry.
      const bool known = std::any_of(r.campaigns.begin(), r.campaigns.end(), [&](const CampaignFigures& c) {
        return c.scenario == e.scenario && c.route == e.route;
      });
      if (!known)
        bad(file, std::string(list) + "[" + std::to_string(i) + "]",
            e.scenario + " on the " + e.route + " route is none of the report's campaigns");
      (failures ? r.failures : r.notable).push_back(std::move(e));
    }
  }
  uint64_t all = 0;
  for (size_t i = 0; i < r.campaigns.size(); ++i) {
    check_campaign(r, i, file, injections[i]);
    all = add(all, injections[i], file, "injections");
  }
  if (count_of(j, file, "", "injections") != all)
    bad(file, "injections",
        "is " + std::to_string(count_of(j, file, "", "injections")) + "; its campaigns ran " + std::to_string(all));
  return r;
}

// The first file sets the terms of the run, and each later one must agree with it on tool, image,
// selection, shard count and campaigns. Files may come in any order, since the lists are sorted at
// the end.
FaultReport merge_fault_reports(const std::vector<std::string>& files, int schema_version) {
  FaultReport total;
  std::map<unsigned, std::string> by_shard;
  for (size_t i = 0; i < files.size(); ++i) {
    FaultReport r = read_fault_report(files[i], schema_version);
    if (i == 0) {
      total = r;
      // The copy keeps the first report's description of the run but drops its results, which the
      // code below adds for this file as for the others. Left in, they would count twice.
      for (CampaignFigures& c : total.campaigns) c.tally = {};
      total.failures.clear();
      total.notable.clear();
    } else {
      const std::string than = " than " + files[0];
      if (r.tool_version != total.tool_version || r.tool_git != total.tool_git)
        bad(files[i], "tool",
            "made by linkinit " + r.tool_version + " (" + r.tool_git + "), another" + than + " (" + total.tool_version +
                ", " + total.tool_git + ")");
      if (r.image_sha256 != total.image_sha256)
        bad(files[i], "image",
            "made with another firmware image" + than + " (sha256 " + r.image_sha256 + ", " + total.image_sha256 + ")");
      // The comparison of the sizes comes first and guards the loop, which indexes both campaign
      // vectors with one c.
      bool same = r.kinds == total.kinds && r.sample == total.sample && r.shard.count == total.shard.count &&
                  r.campaigns.size() == total.campaigns.size();
      for (size_t c = 0; same && c < r.campaigns.size(); ++c) same = same_campaign(r.campaigns[c], total.campaigns[c]);
      if (!same)
        bad(files[i], "",
            "a shard of another run" + than +
                " (the scenarios, routes, their boots without faults, --kinds, --sample or the shard count differ)");
    }
    if (by_shard.count(r.shard.index))
      bad(files[i], "shard",
          std::to_string(r.shard.index) + "/" + std::to_string(r.shard.count) + " again; " + by_shard[r.shard.index] +
              " has it already");
    by_shard[r.shard.index] = files[i];
    // The campaigns pair up by position, which same_campaign has confirmed for every index.
    for (size_t c = 0; c < r.campaigns.size(); ++c) add_tally(total.campaigns[c].tally, r.campaigns[c].tally, files[i]);
    for (FaultEntry& e : r.failures) total.failures.push_back(std::move(e));
    for (FaultEntry& e : r.notable) total.notable.push_back(std::move(e));
  }
  // Index and count were checked when each shard was parsed, so having every k from 1 to the count
  // means that the set is complete.
  for (unsigned k = 1; k <= total.shard.count; ++k)
    if (!by_shard.count(k))
      throw InputError("--merge: shard " + std::to_string(k) + "/" + std::to_string(total.shard.count) +
                       " is missing; the table would leave out its injections");
  // All shards being there does not prove that each ran its whole part: a report that is short of
  // injections passes read_fault_report, which knows only the upper bound. The sum over the shards
  // has to be exact.
  uint64_t want = 0;
  for (const CampaignFigures& c : total.campaigns) want += c.selected(total.kinds, total.sample);
  if (total.total().total() != want)
    throw InputError("--merge: the shards ran " + std::to_string(total.total().total()) + " injections; the run has " +
                     std::to_string(want));
  // In the order of one unsharded run: campaign by campaign, then the injection space's order.
  auto place = [&](const FaultEntry& e) {
    size_t c = 0;
    while (c < total.campaigns.size() &&
           (total.campaigns[c].scenario != e.scenario || total.campaigns[c].route != e.route))
      ++c;
    Injection inj;
    // The result is not tested because read_entry has already refused ids that do not parse.
    parse_injection(e.id, inj);
    return std::tuple(c, unsigned(inj.kind), inj.call, inj.access, inj.link.agent, inj.link.link, e.outcome);
  };
  for (auto* list : {&total.failures, &total.notable})
    std::stable_sort(list->begin(), list->end(), [&](const auto& a, const auto& b) { return place(a) < place(b); });
  // total carried the first file's shard up to here, and its count was needed for the checks
  // above. The merged report stands for the whole run, so the shard goes back to its default.
  total.shard = FaultShard{};
  return total;
}

// Works in two passes: the first gathers the chosen injections of all setups, the second runs
// those of this shard. Board and runner of each setup are dereferenced, so they must be set, and
// they have to live until the call ends. `failed` must hold a callable, as an empty std::function
// throws at the first failure.
FaultReport run_fault_campaigns(const std::vector<CampaignSetup>& setups, const FaultSelection& selection,
                                const std::function<void(const CampaignSetup&, FaultEntry&)>& failed) {
  FaultReport rep;
  rep.kinds = selection.kinds;
  rep.sample = selection.sample;
  rep.shard = selection.shard;
  // Held by pointer so that a campaign stays at its address while the vector grows; the second
  // pass runs them by the same index as setups and rep.campaigns.
  std::vector<std::unique_ptr<FaultCampaign>> campaigns;
  // Every injection of every campaign in one order; the shard takes every N-th.
  std::vector<std::pair<size_t, Injection>> chosen;
  for (size_t c = 0; c < setups.size(); ++c) {
    campaigns.push_back(std::make_unique<FaultCampaign>(*setups[c].board, *setups[c].runner, selection.max_calls));
    const FaultCampaign& fc = *campaigns.back();
    CampaignFigures fig;
    fig.scenario = setups[c].scenario;
    fig.route = setups[c].route;
    // Counts the whole space, whatever the selection and the shard, so that every shard reports
    // the same figures and selected() can work out the size of the run from them.
    for (const Injection& inj : fc.space()) ++fig.offered[inj.kind];
    fig.reference = fc.reference().end;
    fig.reference_outcome = fc.reference_outcome();
    fig.reference_major = fc.reference().fatal_major;
    fig.reference_minor = fc.reference().fatal_minor;
    fig.reference_calls = unsigned(fc.reference().calls.size());
    rep.campaigns.push_back(std::move(fig));
    // A single injection is matched by its id, and the selection by kinds and sample is passed
    // over.
    if (selection.only) {
      for (const Injection& inj : fc.space())
        if (inj.id() == selection.only->id()) chosen.emplace_back(c, inj);
      if (chosen.empty())
        throw InputError("--only: " + selection.only->id() + " is not among the " + std::to_string(fc.space().size()) +
                         " injections of " + setups[c].scenario);
      continue;
    }
    for (Injection& inj : select_injections(fc.space(), selection.kinds, selection.sample)) chosen.emplace_back(c, inj);
  }

  const FaultShard& shard = selection.shard;
  for (size_t i = 0; i < chosen.size(); ++i) {
    // i runs over all campaigns together, while shard.index starts at 1. Shard 2/8 takes i = 1, 9,
    // 17 and so on; 10 injections over 3 shards split into 4, 3 and 3. All shards must build
    // `chosen` in the same order, or some injections would run twice and others not at all.
    if (shard.count > 1 && i % shard.count != shard.index - 1) continue;
    const auto& [c, inj] = chosen[i];
    const CampaignSetup& setup = setups[c];
    const InjectionResult r = campaigns[c]->run(inj);
    rep.campaigns[c].tally.add(r);
    if (r.outcome == FaultOutcome::kStopped && !r.as_reference)
      rep.notable.push_back(
          {setup.scenario, setup.route, inj.id(), fault_outcome_name(r.outcome), inj.describe(), r.detail, {}, {}});
    // Tested apart from the outcome, so a divergence is listed whichever way the boot ended.
    if (r.diverged)
      rep.notable.push_back({setup.scenario,
                             setup.route,
                             inj.id(),
                             "diverged",
                             inj.describe(),
                             r.divergence,
                             {},
                             divergence_cause_name(r.cause)});
    // A failure that the reference shows as well is not the injection's doing: it stays in the
    // tally but is neither listed nor passed to `failed`.
    if (!is_failure(r.outcome) || r.as_reference) continue;
    FaultEntry f{setup.scenario, setup.route, inj.id(), fault_outcome_name(r.outcome),
                 inj.describe(), r.detail,    {},       {}};
    // Called before the entry is stored, and by reference, so what the callback writes into f,
    // such as the reproducer that is still empty here, ends up in the report.
    failed(setup, f);
    rep.failures.push_back(std::move(f));
  }
  return rep;
}

}  // namespace sim
