// linkinit faults: one fault at a time in a boot on the chip models, the
// table of what the boots made of them, and a reproducer for every failure.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <tuple>

#include "sim/base/files.h"
#include "sim/base/hex.h"
#include "sim/models/default_platform.h"
#include "sim/report/faults.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/json.h"
#include "tools/linkinit/route.h"

namespace tool {

namespace {

using nlohmann::json;

struct Args {
  std::string scenario, route, shard, only, repro_dir = "faults-repro";
  std::vector<std::string> kinds, merge;
  uint64_t sample = 0;
  unsigned max_calls = 8;
  bool json = false;
};

// A shard of the injection space, "K/N" with 1 <= K <= N.
struct Shard {
  unsigned index = 1, count = 1;
};

Shard parse_shard(const std::string& text) {
  Shard s;
  const size_t slash = text.find('/');
  try {
    size_t used = 0;
    if (slash == std::string::npos) throw std::invalid_argument("");
    const std::string k = text.substr(0, slash), n = text.substr(slash + 1);
    if (k.empty() || n.empty() || k.find_first_not_of("0123456789") != std::string::npos ||
        n.find_first_not_of("0123456789") != std::string::npos)
      throw std::invalid_argument("");
    s.index = unsigned(std::stoul(k, &used));
    s.count = unsigned(std::stoul(n, &used));
  } catch (const std::exception&) {
    throw sim::ScenarioError("--shard: expected K/N, two numbers such as 2/8, found \"" + text + "\"");
  }
  if (s.count == 0 || s.index == 0 || s.index > s.count)
    throw sim::ScenarioError("--shard: expected K/N with 1 <= K <= N, found \"" + text + "\"");
  return s;
}

std::vector<sim::FaultKind> parse_kinds(const std::vector<std::string>& names) {
  std::vector<sim::FaultKind> kinds;
  for (const std::string& n : names) {
    sim::FaultKind k;
    if (!sim::parse_fault_kind(n, k)) {
      std::string all;
      for (sim::FaultKind each : sim::kFaultKinds) all += std::string(all.empty() ? "" : ", ") + fault_kind_name(each);
      throw sim::ScenarioError("--kinds: \"" + n + "\" is no fault kind; expected one of " + all);
    }
    if (std::find(kinds.begin(), kinds.end(), k) == kinds.end()) kinds.push_back(k);
  }
  return kinds;
}

std::string fatal_code(uint16_t code) {  // as the text shows it: "e1 02"
  return sim::hex(code >> 8, 2) + " " + sim::hex(code & 0xFF, 2);
}

// One campaign's figures, as printed and as the JSON report carries them.
struct Report {
  std::string scenario;
  uint64_t space = 0;  // injections the scenario offers
  std::vector<std::string> kinds;
  uint64_t sample = 0;
  Shard shard;
  sim::BootEnd reference = sim::BootEnd::kComplete;
  unsigned reference_calls = 0;
  sim::FaultTally tally;
  struct Failure {
    std::string id, outcome, description, detail, reproducer;
  };
  std::vector<Failure> failures;  // contract breaks and hangs, each with its reproducer
  std::vector<Failure> notable;   // early stops and divergences
};

std::string reproducer_name(const std::string& scenario, const std::string& id) {
  std::string stem = scenario.substr(scenario.find_last_of('/') + 1);
  if (stem.size() > 5 && stem.substr(stem.size() - 5) == ".toml") stem.resize(stem.size() - 5);
  std::string name = stem + "-" + id + ".toml";
  for (char& c : name)
    if (c == ':') c = '-';
  return name;
}

// Writes a new reproducer; one already there is left alone when it holds
// the same text (the same run again) and refused otherwise.
void write_reproducer(const std::string& path, const std::string& text) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode) && sim::read_input_file(path, "reproducer") == text) return;
    throw sim::InputError(path + ": exists with other contents; not replaced (remove it or choose --repro-dir)");
  }
  sim::write_output_file(path, text);
}

void make_directory(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw sim::InputError(dir + ": --repro-dir names something that is not a directory");
    return;
  }
  if (::mkdir(dir.c_str(), 0777) != 0) throw std::runtime_error(dir + ": cannot create: " + std::strerror(errno));
}

std::string scenario_text(const Args& a) {
  if (a.scenario.empty()) return std::string(sim::default_platform_text());
  return sim::read_input_file(a.scenario, "scenario file");
}

// The scenario itself, with the injection that breaks it and the command
// that replays exactly that boot.
std::string reproducer_text(const Args& a, const std::string& path, const Report::Failure& f) {
  std::string head = "# linkinit faults: " + f.outcome + " when " + f.description + "\n# " + f.detail +
                     "\n# reproduce: linkinit faults " + path + " --only " + f.id;
  if (a.max_calls != 8) head += " --max-calls " + std::to_string(a.max_calls);
  return head + "\n\n" + scenario_text(a);
}

Report run_campaign(const Args& a) {
  const std::string name = a.scenario.empty() ? sim::kDefaultPlatformName : a.scenario;
  const sim::Scenario s = a.scenario.empty()
                              ? sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName)
                              : sim::load_scenario_file(a.scenario);
  const std::vector<sim::FaultKind> kinds = parse_kinds(a.kinds);
  const Shard shard = a.shard.empty() ? Shard{} : parse_shard(a.shard);
  sim::Injection only;
  if (!a.only.empty() && !sim::parse_injection(a.only, only))
    throw sim::ScenarioError("--only: \"" + a.only +
                             "\" names no injection; expected KIND:CALL:ACCESS (read-flip:CALL:ACCESS:BIT, "
                             "reset-lost:CALL, link-drop:CALL:END) as the failure list prints it");

  auto route = make_route(a.route);
  sim::FaultCampaign campaign(s, *route, a.max_calls);
  Report rep;
  rep.scenario = name;
  rep.space = campaign.space().size();
  for (sim::FaultKind k :
       kinds.empty() ? std::vector<sim::FaultKind>(std::begin(sim::kFaultKinds), std::end(sim::kFaultKinds)) : kinds)
    rep.kinds.push_back(fault_kind_name(k));
  rep.sample = a.sample;
  rep.shard = shard;
  rep.reference = campaign.reference().end;
  rep.reference_calls = unsigned(campaign.reference().calls.size());

  std::vector<sim::Injection> chosen;
  if (!a.only.empty()) {
    for (const sim::Injection& inj : campaign.space())
      if (inj.id() == only.id()) chosen.push_back(inj);
    if (chosen.empty())
      throw sim::ScenarioError("--only: " + a.only + " is not among the " + std::to_string(rep.space) +
                               " injections of " + name);
  } else {
    chosen = sim::select_injections(campaign.space(), kinds, a.sample, shard.index - 1, shard.count);
  }

  bool dir_made = false;
  for (const sim::Injection& inj : chosen) {
    const sim::InjectionResult r = campaign.run(inj);
    rep.tally.add(r);
    if (r.outcome == sim::FaultOutcome::kStopped)
      rep.notable.push_back({inj.id(), fault_outcome_name(r.outcome), inj.describe(), r.detail, {}});
    if (r.diverged) rep.notable.push_back({inj.id(), "diverged", inj.describe(), r.divergence, {}});
    if (!sim::is_failure(r.outcome)) continue;
    Report::Failure f{inj.id(), fault_outcome_name(r.outcome), inj.describe(), r.detail, {}};
    if (a.only.empty()) {
      if (!dir_made) make_directory(a.repro_dir);
      dir_made = true;
      f.reproducer = a.repro_dir + "/" + reproducer_name(name, f.id);
      write_reproducer(f.reproducer, reproducer_text(a, f.reproducer, f));
    }
    rep.failures.push_back(std::move(f));
  }
  return rep;
}

Json to_json(const Report& r) {
  Json doc = json_document("faults");
  Json counts = Json::object();
  for (const auto& [kind, row] : r.tally.counts) {
    Json& k = counts[fault_kind_name(kind)];
    for (sim::FaultOutcome o : sim::kFaultOutcomes) {
      const auto it = row.find(o);
      k[fault_outcome_name(o)] = it == row.end() ? 0 : it->second;
    }
  }
  Json diverged = Json::object();
  for (const auto& [kind, n] : r.tally.diverged) diverged[fault_kind_name(kind)] = n;
  Json fatal = Json::array();
  for (const auto& [code, n] : r.tally.fatal_codes)
    fatal.push_back({{"major", sim::hex0x(code >> 8, 2)}, {"minor", sim::hex0x(code & 0xFF, 2)}, {"count", n}});
  Json failures = Json::array(), notable = Json::array();
  for (const Report::Failure& f : r.failures)
    failures.push_back({{"injection", f.id},
                        {"outcome", f.outcome},
                        {"description", f.description},
                        {"detail", f.detail},
                        {"reproducer", f.reproducer}});
  for (const Report::Failure& f : r.notable)
    notable.push_back(
        {{"injection", f.id}, {"outcome", f.outcome}, {"description", f.description}, {"detail", f.detail}});
  doc["scenario"] = r.scenario;
  doc["reference"] = {{"end", boot_end_name(r.reference)}, {"calls", r.reference_calls}};
  doc["space"] = r.space;
  doc["kinds"] = r.kinds;
  doc["sample"] = r.sample;
  doc["shard"] = std::to_string(r.shard.index) + "/" + std::to_string(r.shard.count);
  doc["injections"] = r.tally.total();
  doc["counts"] = counts;
  doc["diverged"] = diverged;
  doc["fatal_codes"] = fatal;
  doc["failures"] = failures;
  doc["notable"] = notable;
  return doc;
}

void print_text(std::ostream& out, const Report& r) {
  out << "faults: " << r.scenario << ", a boot without faults takes " << r.reference_calls << " call"
      << (r.reference_calls == 1 ? "" : "s") << " (" << boot_end_name(r.reference) << "); " << r.tally.total() << " of "
      << r.space << " injections";
  if (r.sample) out << ", at most " << r.sample << " of each kind";
  if (r.shard.count > 1) out << ", shard " << r.shard.index << "/" << r.shard.count;
  out << "\n\n" << sim::format_fault_table(r.tally);
  if (!r.tally.fatal_codes.empty()) {
    out << "\nfatal codes:";
    for (const auto& [code, n] : r.tally.fatal_codes) out << " " << fatal_code(code) << " (" << n << ")";
    out << "\n";
  }
  constexpr size_t kNotableShown = 10;
  if (!r.notable.empty()) {
    out << "\n"
        << r.notable.size() << " boot" << (r.notable.size() == 1 ? "" : "s")
        << " stopped early or left the platform changed after a clean boot";
    out << (r.notable.size() > kNotableShown ? " (the first " + std::to_string(kNotableShown) + "; --json lists all):\n"
                                             : std::string(":\n"));
    for (size_t i = 0; i < r.notable.size() && i < kNotableShown; ++i) {
      const Report::Failure& f = r.notable[i];
      out << "  " << f.outcome << ": " << f.id << ", " << f.description << "\n    " << f.detail << "\n";
    }
  }
  if (r.failures.empty()) {
    out << "\nno contract break and no hang\n";
    return;
  }
  out << "\n"
      << r.failures.size() << " contract break" << (r.failures.size() == 1 ? "" : "s") << " or hang"
      << (r.failures.size() == 1 ? "" : "s") << ", each with a scenario that reproduces it:\n";
  for (const Report::Failure& f : r.failures) {
    out << "  " << f.outcome << ": " << f.id << ", " << f.description << "\n    " << f.detail << "\n";
    if (!f.reproducer.empty()) out << "    reproducer: " << f.reproducer << "\n";
  }
}

// ---- --merge: the shards' JSON reports added up --------------------------

[[noreturn]] void bad_report(const std::string& file, const std::string& key, const std::string& what) {
  throw sim::ScenarioError(file + ": " + (key.empty() ? "" : "\"" + key + "\": ") + what);
}

const json& member(const json& j, const std::string& file, const char* key, json::value_t type) {
  const auto it = j.find(key);
  if (it == j.end()) bad_report(file, key, "missing; expected a report of linkinit faults --json");
  const bool ok = it->type() == type || (type == json::value_t::number_unsigned && it->is_number_unsigned());
  if (!ok)
    bad_report(file, key,
               std::string("expected ") +
                   (type == json::value_t::string            ? "a string"
                    : type == json::value_t::number_unsigned ? "a count"
                    : type == json::value_t::array           ? "an array"
                                                             : "an object") +
                   ", found " + it->type_name());
  return *it;
}

Report read_report(const std::string& file) {
  const std::string text = sim::read_input_file(file, "fault report");
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    bad_report(file, "", std::string("not JSON: ") + e.what());
  }
  if (!j.is_object() || j.value("command", "") != "faults")
    bad_report(file, "", "expected a JSON object, a report of linkinit faults --json");
  using T = json::value_t;
  Report r;
  r.scenario = member(j, file, "scenario", T::string).get<std::string>();
  r.space = member(j, file, "space", T::number_unsigned).get<uint64_t>();
  r.sample = member(j, file, "sample", T::number_unsigned).get<uint64_t>();
  for (const json& k : member(j, file, "kinds", T::array)) {
    sim::FaultKind kind;
    if (!k.is_string() || !sim::parse_fault_kind(k.get<std::string>(), kind))
      bad_report(file, "kinds", "expected fault kind names, found " + k.dump());
    r.kinds.push_back(k.get<std::string>());
  }
  const std::string shard = member(j, file, "shard", T::string).get<std::string>();
  try {
    r.shard = parse_shard(shard);
  } catch (const sim::ScenarioError&) {
    bad_report(file, "shard", "expected K/N, found \"" + shard + "\"");
  }
  const json& ref = member(j, file, "reference", T::object);
  const std::string end = member(ref, file, "end", T::string).get<std::string>();
  bool known = false;
  for (sim::BootEnd e : {sim::BootEnd::kComplete, sim::BootEnd::kFatalHalt, sim::BootEnd::kBootLoop,
                         sim::BootEnd::kStopped, sim::BootEnd::kFailed})
    if (end == boot_end_name(e)) r.reference = e, known = true;
  if (!known) bad_report(file, "reference.end", "expected how a boot ends, found \"" + end + "\"");
  r.reference_calls = unsigned(member(ref, file, "calls", T::number_unsigned).get<uint64_t>());
  for (const auto& [kname, row] : member(j, file, "counts", T::object).items()) {
    sim::FaultKind kind;
    if (!sim::parse_fault_kind(kname, kind)) bad_report(file, "counts." + kname, "is no fault kind");
    if (!row.is_object()) bad_report(file, "counts." + kname, "expected an object of counts by outcome");
    auto& counts = r.tally.counts[kind];
    for (const auto& [oname, n] : row.items()) {
      sim::FaultOutcome o;
      if (!sim::parse_fault_outcome(oname, o)) bad_report(file, "counts." + kname + "." + oname, "is no outcome");
      if (!n.is_number_unsigned()) bad_report(file, "counts." + kname + "." + oname, "expected a count");
      if (n.get<uint64_t>()) counts[o] += n.get<uint64_t>();
    }
  }
  for (const auto& [kname, n] : member(j, file, "diverged", T::object).items()) {
    sim::FaultKind kind;
    if (!sim::parse_fault_kind(kname, kind)) bad_report(file, "diverged." + kname, "is no fault kind");
    if (!n.is_number_unsigned()) bad_report(file, "diverged." + kname, "expected a count");
    r.tally.diverged[kind] += n.get<uint64_t>();
  }
  for (const json& f : member(j, file, "fatal_codes", T::array)) {
    if (!f.is_object()) bad_report(file, "fatal_codes", "expected objects of major, minor and count");
    auto code = [&](const char* key) {
      const std::string v = member(f, file, key, T::string).get<std::string>();
      unsigned byte = 0;
      const bool hex = v.size() == 4 && v.compare(0, 2, "0x") == 0 &&
                       std::from_chars(v.data() + 2, v.data() + 4, byte, 16).ptr == v.data() + 4;
      if (!hex)
        bad_report(file, std::string("fatal_codes.") + key, "expected a byte such as \"0xe1\", found \"" + v + "\"");
      return byte;
    };
    const unsigned major = code("major"), minor = code("minor");
    r.tally.fatal_codes[uint16_t(major << 8 | minor)] += member(f, file, "count", T::number_unsigned).get<uint64_t>();
  }
  for (const char* list : {"failures", "notable"}) {
    const bool failures = list == std::string("failures");
    for (const json& f : member(j, file, list, T::array)) {
      if (!f.is_object()) bad_report(file, list, "expected objects");
      (failures ? r.failures : r.notable)
          .push_back({member(f, file, "injection", T::string).get<std::string>(),
                      member(f, file, "outcome", T::string).get<std::string>(),
                      member(f, file, "description", T::string).get<std::string>(),
                      member(f, file, "detail", T::string).get<std::string>(),
                      failures ? member(f, file, "reproducer", T::string).get<std::string>() : std::string()});
    }
  }
  return r;
}

Report merge_reports(const std::vector<std::string>& files) {
  Report total;
  std::set<unsigned> seen;
  std::map<unsigned, std::string> by_shard;
  for (size_t i = 0; i < files.size(); ++i) {
    Report r = read_report(files[i]);
    if (i == 0) {
      total.scenario = r.scenario, total.space = r.space, total.kinds = r.kinds, total.sample = r.sample;
      total.reference = r.reference, total.reference_calls = r.reference_calls;
      total.shard = Shard{1, r.shard.count};
    } else if (r.scenario != total.scenario || r.space != total.space || r.kinds != total.kinds ||
               r.sample != total.sample || r.shard.count != total.shard.count) {
      throw sim::ScenarioError(files[i] + ": a report of another campaign than " + files[0] +
                               " (the scenario, its injections, --kinds, --sample or the shard count differ)");
    }
    if (by_shard.count(r.shard.index))
      throw sim::ScenarioError(files[i] + ": shard " + std::to_string(r.shard.index) + "/" +
                               std::to_string(r.shard.count) + " again; " + by_shard[r.shard.index] +
                               " has it already");
    by_shard[r.shard.index] = files[i];
    for (const auto& [kind, row] : r.tally.counts)
      for (const auto& [o, n] : row) total.tally.counts[kind][o] += n;
    for (const auto& [code, n] : r.tally.fatal_codes) total.tally.fatal_codes[code] += n;
    for (const auto& [kind, n] : r.tally.diverged) total.tally.diverged[kind] += n;
    for (Report::Failure& f : r.failures) total.failures.push_back(std::move(f));
    for (Report::Failure& f : r.notable) total.notable.push_back(std::move(f));
  }
  for (unsigned k = 1; k <= total.shard.count; ++k)
    if (!by_shard.count(k))
      throw sim::ScenarioError("--merge: shard " + std::to_string(k) + "/" + std::to_string(total.shard.count) +
                               " is missing; the table would leave out its injections");
  // In the order of the injection space, as one unsharded run lists them.
  auto place = [](const Report::Failure& f) {
    sim::Injection inj;
    sim::parse_injection(f.id, inj);
    return std::tuple(unsigned(inj.kind), inj.call, inj.access, inj.link.agent, inj.link.link, f.outcome);
  };
  for (auto* list : {&total.failures, &total.notable})
    std::stable_sort(list->begin(), list->end(), [&](const auto& a, const auto& b) { return place(a) < place(b); });
  total.shard = Shard{};
  return total;
}

}  // namespace

void add_faults_command(CLI::App& app, Runner& run) {
  auto args = std::make_shared<Args>();
  auto* cmd = app.add_subcommand(
      "faults", "Inject one fault at a time into a boot on the chip models and count how the boots end");
  cmd->add_option("scenario", args->scenario,
                  "Scenario file with [platform]; the built-in default platform without one");
  std::string all;
  for (sim::FaultKind k : sim::kFaultKinds) all += std::string(all.empty() ? "" : ",") + fault_kind_name(k);
  cmd->add_option("--kinds", args->kinds, "Fault kinds, comma-separated (default all: " + all + ")")->delimiter(',');
  cmd->add_option("--sample", args->sample, "At most N injections of each kind, spread evenly (default: every one)")
      ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40));
  cmd->add_option("--shard", args->shard, "Run shard K of N of the injections (K/N, from 1/N to N/N)");
  cmd->add_option("--merge", args->merge,
                  "Add up the JSON reports of shards (linkinit faults --json) instead of running")
      ->check(CLI::ExistingFile);
  cmd->add_option("--only", args->only, "Run one injection, as the failure list names it, and print its outcome");
  cmd->add_option("--repro-dir", args->repro_dir, "Where the reproducer scenarios of failures go")
      ->capture_default_str();
  cmd->add_option("--max-calls", args->max_calls, "Calls before a boot counts as a boot loop")
      ->check(CLI::Range(1u, 1000u))
      ->capture_default_str();
  cmd->add_flag("--json", args->json, "Print a JSON report instead of text");
  add_route_option(cmd, args->route);
  cmd->callback([&run, args] {
    run = [args]() -> int {
      if (!args->merge.empty() && (!args->scenario.empty() || !args->shard.empty() || !args->only.empty() ||
                                   args->sample || !args->kinds.empty()))
        throw sim::ScenarioError("--merge adds up reports; it takes no scenario, --kinds, --sample, --shard or --only");
      const Report r = args->merge.empty() ? run_campaign(*args) : merge_reports(args->merge);
      if (args->json)
        print_json(std::cout, to_json(r));
      else
        print_text(std::cout, r);
      std::cout << std::flush;
      return r.failures.empty() && r.tally.failures() == 0 ? kExitOk : kExitCallFailed;
    };
  });
}

}  // namespace tool
