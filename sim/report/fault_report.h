// The report of a fault run: one campaign or several (each a scenario on a
// route), the shard of their injections the run took, the figures, and the
// boots worth a look. A run too large for one process is cut into shards
// (every N-th injection of all campaigns together); their JSON reports read
// back and add up to the report one unsharded run gives.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/report/faults.h"
#include "sim/run/caller.h"

namespace sim {

// "K/N", 1 <= K <= N <= 2^32 - 1. Throws InputError starting with `what`
// ("--shard", "s1.json: \"shard\"").
struct FaultShard {
  unsigned index = 1, count = 1;
};
FaultShard parse_fault_shard(std::string_view text, const std::string& what);

// One boot worth a look: a contract break or hang (with the reproducer
// written for it, if any), an early stop, or a divergence (with its cause).
struct FaultEntry {
  std::string scenario, route, id, outcome, description, detail, reproducer, cause;
};

// One scenario on one route.
struct CampaignFigures {
  std::string scenario, route;
  std::map<FaultKind, uint64_t> offered;  // the injections the scenario offers, by kind
  BootEnd reference = BootEnd::kComplete;
  FaultOutcome reference_outcome = FaultOutcome::kComplete;
  uint8_t reference_major = 0, reference_minor = 0;
  unsigned reference_calls = 0;
  FaultTally tally;

  uint64_t space() const;
  // The injections a whole (unsharded) run of `kinds` and `sample` takes.
  uint64_t selected(const std::vector<FaultKind>& kinds, uint64_t sample) const;
};

struct FaultReport {
  // The document a report was read from: what made it.
  int schema_version = 0;
  std::string tool_version, tool_git, image_sha256;

  std::vector<FaultKind> kinds;  // as asked; empty for all
  uint64_t sample = 0;
  FaultShard shard;
  std::vector<CampaignFigures> campaigns;
  std::vector<FaultEntry> failures, notable;

  FaultTally total() const;
};

// One campaign of a run: a board under its name in the report, on a route
// under its name. Both outlive the run.
struct CampaignSetup {
  std::string scenario, route;
  const Scenario* board = nullptr;
  Route* runner = nullptr;
};

// What a run takes of its campaigns' injections: `kinds` (empty for all)
// and `sample` of each campaign, then every N-th of all of them together for
// the shard; or, with `only`, that one injection of the one campaign.
struct FaultSelection {
  std::vector<FaultKind> kinds;
  uint64_t sample = 0;
  FaultShard shard;
  const Injection* only = nullptr;
  unsigned max_calls = kCallerMaxCalls;
};

// Runs the selection over the campaigns, in their order, and reports it.
// `failed` sees each contract break or hang the fault caused (one its board
// does not have without it) before it is listed: where a caller writes its
// reproducer. Throws InputError when `only` is not among the injections of
// the campaign.
FaultReport run_fault_campaigns(const std::vector<CampaignSetup>& setups, const FaultSelection& selection,
                                const std::function<void(const CampaignSetup&, FaultEntry&)>& failed);

// Reads a report of `linkinit faults --json`: throws InputError naming the
// file and the key for a document that is not one, is of another schema
// than `schema_version`, or whose figures do not add up (counts that are
// not the injections, failures and notable boots the counts do not have).
FaultReport read_fault_report(const std::string& file, int schema_version);

// All N shards of one run, each once, made by one tool of one image: their
// sum, as the unsharded run reports it. Throws InputError naming the file
// that does not fit.
FaultReport merge_fault_reports(const std::vector<std::string>& files, int schema_version);

}  // namespace sim
