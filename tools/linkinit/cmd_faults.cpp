// linkinit faults: one fault at a time in a boot on the chip models, the
// table of what the boots made of them, and a reproducer for every failure.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "sim/base/files.h"
#include "sim/base/hex.h"
#include "sim/base/text.h"
#include "sim/models/default_platform.h"
#include "sim/report/fault_report.h"
#include "sim/report/faults.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/json.h"
#include "tools/linkinit/route.h"

namespace tool {

namespace {

// The command line as typed; the lists may still hold comma-separated items. An empty field or a
// sample of 0 means that the option was not given: no limit per kind, every kind, the native
// route, the built-in platform.
struct Args {
  std::vector<std::string> scenarios, routes, kinds, merge;
  std::string shard, only, repro_dir;
  uint64_t sample = 0;
  unsigned max_calls = sim::kCallerMaxCalls;
  bool json = false;
};

// Each occurrence of an option may list several values, comma-separated.
std::vector<std::string> split_commas(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  for (const std::string& g : given)
    for (size_t at = 0;;) {
      // From "a,b" this takes "a", moves on to index 2, finds no further comma and takes the rest,
      // "b". Empty items are kept, so "a,," gives "a" and two empty strings, and it is up to the
      // callers to judge them.
      const size_t comma = g.find(',', at);
      out.push_back(g.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  return out;
}

// Keeps the order in which the kinds were given and drops repeats. An empty result means no
// restriction.
std::vector<sim::FaultKind> parse_kinds(const std::vector<std::string>& names) {
  std::vector<sim::FaultKind> kinds;
  for (const std::string& n : split_commas(names)) {
    sim::FaultKind k;
    if (!sim::parse_fault_kind(n, k)) {
      std::string all;
      for (sim::FaultKind each : sim::kFaultKinds) all += std::string(all.empty() ? "" : ", ") + fault_kind_name(each);
      throw CommandLineError("--kinds: \"" + n + "\" is no fault kind; expected one of " + all);
    }
    if (std::find(kinds.begin(), kinds.end(), k) == kinds.end()) kinds.push_back(k);
  }
  return kinds;
}

// The major code is the high byte and the minor the low one, the same packing that
// print_campaign_head uses.
std::string fatal_code(uint16_t code) {  // as the text shows it: "e1 02"
  return sim::hex(code >> 8, 2) + " " + sim::hex(code & 0xFF, 2);
}

// One scenario of the run: its name in the report, its text (read once: it
// may come from standard input) and what it parses to.
struct Board {
  // The path is empty for the built-in platform and "-" for standard input, and reproducer_name
  // tells the cases apart by that. The text is kept beside the parsed scenario because a
  // reproducer repeats it word for word.
  std::string name, path, text;
  sim::Scenario scenario;
};

// "-" means standard input even where a folder has that name. stat follows symbolic links, so a
// link to a folder counts as one. A path that cannot be examined gives false and is then read as a
// file, which is where its error is raised.
bool is_directory(const std::string& path) {
  struct stat st;
  return path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The scenarios named, a folder as its board files (*.toml with a
// [platform]) in name order; the built-in default platform when none is.
std::vector<Board> load_boards(const std::vector<std::string>& args) {
  std::vector<Board> boards;
  if (args.empty()) {
    const std::string text(sim::default_platform_text());
    boards.push_back({sim::kDefaultPlatformName, "", text, sim::parse_scenario(text, sim::kDefaultPlatformName)});
    return boards;
  }
  for (const std::string& a : args) {
    // A file named directly is taken as it is; the filter for [platform] applies only to what a
    // folder holds.
    if (!is_directory(a)) {
      const std::string text = sim::read_input_file(a, "scenario file");
      boards.push_back({a == "-" ? "standard input" : a, a, text, sim::parse_scenario(text, a == "-" ? "-" : a)});
      continue;
    }
    std::vector<std::string> files;
    // Only the folder itself is listed; subfolders are not entered.
    for (const auto& e : std::filesystem::directory_iterator(a))
      if (e.path().extension() == ".toml" && e.is_regular_file()) files.push_back(e.path().string());
    // The directory iterator promises no order. Sorting gives each run the same list of boards,
    // which matters because shards divide the injections of all scenarios together.
    std::sort(files.begin(), files.end());
    size_t found = 0;
    for (const std::string& f : files) {
      const std::string text = sim::read_input_file(f, "scenario file");
      sim::Scenario s = sim::parse_scenario(text, f);
      if (!s.platform) continue;  // a register-file scenario has no chip models to inject into
      boards.push_back({f, f, text, std::move(s)});
      ++found;
    }
    // Counted for each folder, so a folder without boards is refused even when another argument
    // has supplied some.
    if (!found) throw sim::InputError(a + ": a folder without board files (*.toml with a [platform] section)");
  }
  return boards;
}

// Builds the name from the last part of the path, the route unless it is native, and the
// injection. For boards/x.toml on the emulated route, read-flip:2:17:5 gives
// x-emulated-read-flip-2-17-5.toml.
std::string reproducer_name(const Board& b, const std::string& route, const std::string& id) {
  // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is
  // taken.
  std::string stem = b.path.empty() ? b.name : b.path == "-" ? "stdin" : b.path.substr(b.path.find_last_of('/') + 1);
  // The size test leaves a file called just ".toml" its name, as the stem would otherwise be
  // empty.
  if (stem.size() > 5 && stem.substr(stem.size() - 5) == ".toml") stem.resize(stem.size() - 5);
  std::string name = stem + (route == "native" ? "" : "-" + route) + "-" + id + ".toml";
  for (char& c : name)
    if (c == ':') c = '-';
  return name;
}

// Writes a new reproducer; one already there is left alone when it holds
// the same text (the same run again) and refused otherwise.
void write_reproducer(const std::string& path, const std::string& text) {
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link in this place is refused even if its
  // target holds the same text. The type is tested before the read, because opening something like
  // a pipe could block. A path that does not exist yet goes on to the write.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode) && sim::read_input_file(path, "reproducer") == text) return;
    throw sim::InputError(path + ": exists with other contents; not replaced (remove it or choose --repro-dir)");
  }
  sim::write_output_file(path, text);
}

// Makes the last directory of the path only; its parent has to exist. A directory that is already
// there is used as it is, with the files in it.
void make_directory(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw sim::InputError(dir + ": --repro-dir names something that is not a directory");
    return;
  }
  if (::mkdir(dir.c_str(), 0777) != 0) throw std::runtime_error(dir + ": cannot create: " + std::strerror(errno));
}

// The command that replays one injection of a scenario file.
std::string reproduce_command(const Args& a, const std::string& file, const std::string& route, const std::string& id) {
  std::string cmd =
      "linkinit faults " + (file.empty() ? "" : sim::shell_word(file) + " ") + "--only " + sim::shell_word(id);
  if (route != "native") cmd += " --route " + sim::shell_word(route);
  if (a.max_calls != sim::kCallerMaxCalls) cmd += " --max-calls " + std::to_string(a.max_calls);
  return cmd;
}

// The scenario itself, with the injection that breaks it and the command
// that replays exactly that boot.
std::string reproducer_text(const Args& a, const Board& b, const std::string& path, const std::string& route,
                            const sim::FaultEntry& f) {
  // The added lines are TOML comments, so the file still loads as the same scenario. The injection
  // itself is not part of it: it comes from the --only in the command, which names the
  // reproducer's own path.
  return "# linkinit faults: " + f.outcome + " when " + f.description + "\n# " + f.detail +
         "\n# reproduce: " + reproduce_command(a, path, route, f.id) + "\n\n" + b.text;
}

// Checks the options, loads the boards, pairs each route with each board and hands the pairs to
// sim::run_fault_campaigns. Kinds, shard, injection and routes are checked before any scenario is
// read, so a mistyped option is reported without waiting for standard input.
sim::FaultReport run_campaigns(const Args& a) {
  const std::vector<sim::FaultKind> kinds = parse_kinds(a.kinds);
  const sim::FaultShard shard = a.shard.empty() ? sim::FaultShard{} : sim::parse_fault_shard(a.shard, "--shard");
  sim::Injection only;
  // Filled in only when --only was given; the selection below passes a null pointer otherwise, so
  // the empty Injection is not taken for a request.
  if (!a.only.empty() && !sim::parse_injection(a.only, only))
    throw CommandLineError("--only: \"" + a.only +
                           "\" names no injection; expected KIND:CALL:ACCESS (read-flip:CALL:ACCESS:BIT, "
                           "reset-lost:CALL, link-drop:CALL:END) as the failure list prints it");
  std::vector<std::string> routes = a.routes.empty() ? std::vector<std::string>{"native"} : split_commas(a.routes);
  for (size_t i = 0; i < routes.size(); ++i) {
    if (routes[i] != "native" && routes[i] != "emulated")
      throw CommandLineError("--route: \"" + routes[i] + "\" is no route; expected native or emulated");
    // A repeated route is an error, while parse_kinds just drops a repeated kind.
    for (size_t k = 0; k < i; ++k)
      if (routes[i] == routes[k]) throw CommandLineError("--route: " + routes[i] + " named twice");
  }
  const std::vector<Board> boards = load_boards(a.scenarios);
  // The count is taken after folders have been expanded, so a folder that holds a single board is
  // accepted too.
  if (!a.only.empty() && (boards.size() != 1 || routes.size() != 1))
    throw CommandLineError("--only replays one injection: it takes one scenario file and one route");
  if (!a.repro_dir.empty() && !a.only.empty())
    throw CommandLineError("--only replays a reproducer; it writes none, so it takes no --repro-dir");

  // The routes are owned here, while the setups hold plain pointers to them and to the scenarios
  // in boards. Growing this vector moves the owners but not the routes, and boards is no longer
  // changed, so the pointers hold until the campaigns are done. Both vectors have to outlive that
  // call.
  std::vector<std::unique_ptr<sim::Route>> made;
  std::vector<sim::CampaignSetup> setups;
  for (const std::string& r : routes) {
    made.push_back(make_route(r));
    // All boards run on the first route before the next route starts: two routes and three boards
    // make six setups.
    for (const Board& b : boards) setups.push_back({b.name, r, &b.scenario, made.back().get()});
  }
  sim::FaultSelection sel{kinds, a.sample, shard, a.only.empty() ? nullptr : &only, a.max_calls};
  bool dir_made = false;
  // The callback changes the entry in place, which is how the reproducer's path gets into the
  // report. Without --repro-dir it leaves the entry as it is.
  return sim::run_fault_campaigns(setups, sel, [&](const sim::CampaignSetup& s, sim::FaultEntry& f) {
    if (a.repro_dir.empty()) return;
    // The directory is made for the first reproducer, so a run that writes none leaves no empty
    // directory behind.
    if (!dir_made) make_directory(a.repro_dir);
    dir_made = true;
    // Matched by address rather than by name, since the same file may be given twice. The result
    // is dereferenced unchecked, which relies on each setup pointing into boards.
    const Board& b =
        *std::find_if(boards.begin(), boards.end(), [&](const Board& x) { return &x.scenario == s.board; });
    f.reproducer = a.repro_dir + "/" + reproducer_name(b, s.route, f.id);
    write_reproducer(f.reproducer, reproducer_text(a, b, f.reproducer, s.route, f));
  });
}

// Adds its keys to the object it is given and also returns a copy. to_json uses the first effect
// for the whole document and the returned copy for each campaign.
Json tally_json(Json& into, const sim::FaultTally& t) {
  Json counts = Json::object();
  for (const auto& [kind, row] : t.counts) {
    Json& k = counts[fault_kind_name(kind)];
    for (sim::FaultOutcome o : sim::kFaultOutcomes) {
      // An outcome that did not occur is written as 0, so each kind listed has the same set of
      // keys. A kind without a row in the tally has no entry at all. The causes below follow the
      // same rule.
      const auto it = row.find(o);
      k[fault_outcome_name(o)] = it == row.end() ? 0 : it->second;
    }
  }
  Json own = Json::object(), diverged = Json::object(), causes = Json::object();
  for (const auto& [kind, n] : t.as_reference) own[fault_kind_name(kind)] = n;
  for (const auto& [kind, n] : t.diverged) diverged[fault_kind_name(kind)] = n;
  for (const auto& [kind, row] : t.causes) {
    Json& k = causes[fault_kind_name(kind)];
    for (sim::DivergenceCause c : sim::kDivergenceCauses) {
      const auto it = row.find(c);
      k[sim::divergence_cause_name(c)] = it == row.end() ? 0 : it->second;
    }
  }
  Json fatal = Json::array();
  // The codes are packed as major << 8 | minor, so 0xe102 becomes major 0xe1 and minor 0x02.
  for (const auto& [code, n] : t.fatal_codes)
    fatal.push_back({{"major", sim::hex0x(code >> 8, 2)}, {"minor", sim::hex0x(code & 0xFF, 2)}, {"count", n}});
  into["injections"] = t.total();
  into["counts"] = counts;
  into["as_clean_boot"] = own;
  into["diverged"] = diverged;
  into["causes"] = causes;
  into["fatal_codes"] = fatal;
  return into;
}

Json reference_json(const sim::CampaignFigures& c) {
  Json ref = {{"end", boot_end_name(c.reference)},
              {"outcome", fault_outcome_name(c.reference_outcome)},
              {"calls", c.reference_calls}};
  // The major and minor codes are read only when the boot without faults ended in a fatal code;
  // for other outcomes the key is there but null.
  ref["fatal"] = c.reference_outcome == sim::FaultOutcome::kFatal
                     ? Json{{"major", sim::hex0x(c.reference_major, 2)}, {"minor", sim::hex0x(c.reference_minor, 2)}}
                     : Json();
  return ref;
}

// The totals stand at the top level in each report, and the campaigns follow as a list. With a
// single campaign its scenario, route and reference are given at the top as well, so a reader of a
// simple run need not look into the list.
Json to_json(const sim::FaultReport& r) {
  Json doc = json_document("faults");
  if (r.campaigns.size() == 1) {
    doc["scenario"] = r.campaigns[0].scenario;
    doc["route"] = r.campaigns[0].route;
    doc["reference"] = reference_json(r.campaigns[0]);
    doc["space"] = r.campaigns[0].space();
  }
  Json kinds = Json::array();
  for (sim::FaultKind k : r.kinds) kinds.push_back(fault_kind_name(k));
  // An empty list stands for every kind and is written out in full, so a reader does not have to
  // know that convention.
  if (r.kinds.empty())
    for (sim::FaultKind k : sim::kFaultKinds) kinds.push_back(fault_kind_name(k));
  doc["kinds"] = kinds;
  doc["sample"] = r.sample;
  doc["shard"] = std::to_string(r.shard.index) + "/" + std::to_string(r.shard.count);
  tally_json(doc, r.total());
  Json campaigns = Json::array();
  for (const sim::CampaignFigures& c : r.campaigns) {
    Json j = {{"scenario", c.scenario}, {"route", c.route}, {"reference", reference_json(c)}};
    Json offered = Json::object();
    for (const auto& [k, n] : c.offered) offered[fault_kind_name(k)] = n;
    j["offered"] = offered;
    campaigns.push_back(tally_json(j, c.tally));
  }
  doc["campaigns"] = campaigns;
  Json failures = Json::array(), notable = Json::array();
  for (const sim::FaultEntry& f : r.failures)
    failures.push_back({{"scenario", f.scenario},
                        {"route", f.route},
                        {"injection", f.id},
                        {"outcome", f.outcome},
                        {"description", f.description},
                        {"detail", f.detail},
                        {"reproducer", f.reproducer}});
  for (const sim::FaultEntry& f : r.notable) {
    Json e = {{"scenario", f.scenario},       {"route", f.route},  {"injection", f.id}, {"outcome", f.outcome},
              {"description", f.description}, {"detail", f.detail}};
    // The key is left out when no cause is known, unlike the reproducer above, which may be an
    // empty string.
    if (!f.cause.empty()) e["cause"] = f.cause;
    notable.push_back(e);
  }
  doc["failures"] = failures;
  doc["notable"] = notable;
  return doc;
}

// Names the scenario, how its boot ends without faults, and how many of the possible injections
// were run. The sample and the shard are mentioned only when they may have reduced that number.
void print_campaign_head(std::ostream& out, const sim::FaultReport& r, const sim::CampaignFigures& c) {
  out << "faults: " << c.scenario << (c.route == "native" ? "" : " on the " + c.route + " route")
      << ", a boot without faults takes " << c.reference_calls << " call" << (c.reference_calls == 1 ? "" : "s") << " ("
      << boot_end_name(c.reference);
  if (c.reference_outcome == sim::FaultOutcome::kFatal)
    out << " " << fatal_code(uint16_t(c.reference_major << 8 | c.reference_minor));
  out << "); " << c.tally.total() << " of " << c.space() << " injections";
  if (r.sample) out << ", at most " << r.sample << " of each kind";
  if (r.shard.count > 1) out << ", shard " << r.shard.index << "/" << r.shard.count;
  out << "\n";
  // When the boot without faults does not complete either, the same end under a fault proves
  // nothing about the fault. The note explains the column in which the table counts such boots.
  if (c.reference_outcome != sim::FaultOutcome::kComplete)
    out << "(boots that end in " << fault_outcome_name(c.reference_outcome)
        << " as that boot does count as \"as clean boot\", not as the fault's)\n";
}

void print_entries(std::ostream& out, const sim::FaultReport& r, const std::vector<sim::FaultEntry>& list,
                   size_t shown) {
  // With one campaign the heading has already named the scenario and the route, so they are put
  // before the entries only when there are several.
  const bool several = r.campaigns.size() > 1;
  for (size_t i = 0; i < list.size() && i < shown; ++i) {
    const sim::FaultEntry& f = list[i];
    out << "  " << f.outcome << ": "
        << (several ? f.scenario + (f.route == "native" ? "" : " (" + f.route + ")") + " " : "") << f.id << ", "
        << f.description << "\n    " << f.detail << "\n";
  }
}

void print_text(std::ostream& out, const sim::FaultReport& r, const Args& a) {
  std::vector<sim::TallyOf> parts;
  for (const sim::CampaignFigures& c : r.campaigns) {
    if (!parts.empty()) out << "\n";
    print_campaign_head(out, r, c);
    out << "\n" << sim::format_fault_table(c.tally, c.reference_outcome);
    // Keeps pointers into the report, which outlives this function's use of them. The list being
    // non-empty also tells the loop to put a blank line before the next campaign.
    parts.push_back({&c.tally, c.reference_outcome});
  }
  const sim::FaultTally total = r.total();
  // With a single campaign this table would only repeat the one above it.
  if (r.campaigns.size() > 1) {
    out << "\nall " << r.campaigns.size() << " campaigns: " << total.total() << " injections\n\n"
        << sim::format_fault_table(parts);
  }
  if (!total.fatal_codes.empty()) {
    out << "\nfatal codes:";
    for (const auto& [code, n] : total.fatal_codes) out << " " << fatal_code(code) << " (" << n << ")";
    out << "\n";
  }
  // Limits the text only; the JSON report lists every entry.
  constexpr size_t kNotableShown = 10;
  if (!r.notable.empty()) {
    out << "\n"
        << r.notable.size() << " boot" << (r.notable.size() == 1 ? "" : "s")
        << " stopped early or left the platform changed after a restart and a clean boot";
    out << (r.notable.size() > kNotableShown ? " (the first " + std::to_string(kNotableShown) + "; --json lists all):\n"
                                             : std::string(":\n"));
    print_entries(out, r, r.notable, kNotableShown);
  }
  if (r.failures.empty()) {
    out << "\nno contract break and no hang the fault caused\n";
    return;
  }
  out << "\n"
      << r.failures.size() << " contract break" << (r.failures.size() == 1 ? "" : "s") << " or hang"
      << (r.failures.size() == 1 ? "" : "s") << " the fault caused:\n";
  // Failures are listed without a limit. Each one is passed as a list of its own so that its
  // reproducer or command can follow directly below it.
  for (const sim::FaultEntry& f : r.failures) {
    print_entries(out, r, {f}, 1);
    if (!f.reproducer.empty()) {
      // No command is offered for a merged report, because those boots ran elsewhere and the
      // report does not carry their --max-calls. After --only the user has just run that very
      // command.
      out << "    reproducer: " << f.reproducer << "\n";
    } else if (a.merge.empty() && a.only.empty()) {
      // Standard input is used up once it has been read, so no command could name the scenario
      // again.
      if (f.scenario == "standard input")
        out << "    the scenario came on standard input: --repro-dir DIR keeps it with the injection\n";
      else
        out << "    reproduce: " << reproduce_command(a, a.scenarios.empty() ? "" : f.scenario, f.route, f.id) << "\n";
    }
  }
  if (a.repro_dir.empty() && a.only.empty() && a.merge.empty())
    out << "\nno reproducer written: --repro-dir DIR writes a scenario file for each\n";
}

}  // namespace

void add_faults_command(CLI::App& app, Runner& run) {
  auto args = std::make_shared<Args>();
  auto* cmd = app.add_subcommand(
      "faults", "Inject one fault at a time into a boot on the chip models and count how the boots end");
  cmd->add_option("scenario", args->scenarios,
                  "Scenario files with [platform], or folders of them (their *.toml board files), - for standard "
                  "input; the built-in default platform without one");
  // Built from the table of kinds, so the help follows when a kind is added.
  std::string all;
  for (sim::FaultKind k : sim::kFaultKinds) all += std::string(all.empty() ? "" : ",") + fault_kind_name(k);
  // A list option in CLI11 would otherwise go on taking words, and a scenario after "--kinds a,b"
  // would be read as a kind. With extra arguments off, each --kinds takes one word; --route below
  // needs the same, while --merge is meant to take several files.
  cmd->add_option("--kinds", args->kinds, "Fault kinds, comma-separated (default all: " + all + ")")
      ->allow_extra_args(false);
  // The range starts at 1, which leaves 0 free to mean that no sample was asked for.
  cmd->add_option("--sample", args->sample, "At most N injections of each kind, spread evenly (default: every one)")
      ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40));
  cmd->add_option("--shard", args->shard,
                  "Run shard K of N of the injections of all scenarios and routes together (K/N, from 1/N to N/N)");
  cmd->add_option("--merge", args->merge,
                  "Add up the JSON reports of all shards of one run (linkinit faults --json) instead of running")
      ->check(CLI::ExistingFile);
  cmd->add_option("--only", args->only, "Run one injection, as the failure list names it, and print its outcome");
  cmd->add_option("--repro-dir", args->repro_dir,
                  "Write a reproducer scenario for each contract break and hang into DIR (none is written without)");
  cmd->add_option("--max-calls", args->max_calls, "Calls before a boot counts as a boot loop")
      ->check(CLI::Range(1u, 1000u))
      ->capture_default_str();
  cmd->add_flag("--json", args->json, "Print a JSON report instead of text");
  cmd->add_option("--route", args->routes,
                  "How calls run, comma-separated for several: natively, or the firmware image under the emulator "
                  "(default native)")
      ->allow_extra_args(false);
  cmd->footer(
      "Exit status: 0 no boot broke the memory contract or hung; 1 at least one did (each failure listed, and a "
      "reproducer scenario written for it with --repro-dir); 2 a bad command line or input; 74 an output could not "
      "be written.");
  cmd->callback([&run, args] {
    run = [args]() -> int {
      // The merged reports already carry their scenarios, kinds and routes, so options that select
      // what to run would have no effect and are refused instead of ignored.
      if (!args->merge.empty() &&
          (!args->scenarios.empty() || !args->shard.empty() || !args->only.empty() || args->sample ||
           !args->kinds.empty() || !args->routes.empty() || !args->repro_dir.empty()))
        throw CommandLineError(
            "--merge adds up reports; it takes no scenario, --kinds, --sample, --shard, --only, --route or "
            "--repro-dir");
      // Running and merging give the same kind of report, so the printing and the exit status
      // below serve both.
      const sim::FaultReport r =
          args->merge.empty() ? run_campaigns(*args) : sim::merge_fault_reports(args->merge, kJsonSchemaVersion);
      if (args->json)
        print_json(std::cout, to_json(r));
      else
        print_text(std::cout, r, *args);
      std::cout << std::flush;
      // Only failures decide the status; notable boots are printed but still end in success. For a
      // merged run this covers the failures of all the shards added up.
      return r.failures.empty() ? kExitOk : kExitCallFailed;
    };
  });
}

}  // namespace tool
