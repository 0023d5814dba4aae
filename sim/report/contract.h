// The module's memory contract, checked after a call. Firmware that runs
// before anything else has no second chance, so whatever the options and the
// registers say, one call must:
//   - end in a return, the halt or the fatal loop, within a budget of
//     hardware accesses, without a fault of the machine; the halt only
//     right after it reset the platform, the fatal loop only right after
//     it recorded and sent a fatal code;
//   - change nothing in the caller's block but the LinkContext, the output
//     fields, the param_y pairs of the sockets' rate options and
//     early_rev_targets (only ever to 0), and only OR bits into result_flags;
//   - leave every address in the LinkContext null or pointing at a record of
//     the right kind in the same block.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/engine/native.h"
#include "sim/input/scenario.h"

namespace sim {

// Hardware accesses one call may make. A complete call on the largest
// platform (two sockets, two hubs, the tuning sweep) takes about 1,550; a
// call that needs more than ten times that is looping on what the registers
// answer.
constexpr uint64_t kCallAccessBudget = 20000;

// Every breach of the contract by the call r, which started from the block
// bytes `before` at physical address block_phys. Empty when the call kept
// the contract; each message names the HostBlock offset or the field.
std::vector<std::string> contract_violations(uint32_t block_phys, std::span<const uint8_t> before, const CallResult& r,
                                             uint64_t access_budget = kCallAccessBudget);
inline std::vector<std::string> contract_violations(const Scenario& s, const CallResult& r,
                                                    uint64_t access_budget = kCallAccessBudget) {
  return contract_violations(s.address, s.block, r, access_budget);
}

// The field that holds byte `off` of the HostBlock, by its path:
// "agent_options[1].link_options[0].rate_options[2].param_y[0].enable",
// "context.hubs[1].links[0].peer", "reserved_594".
std::string host_block_field(unsigned off);

}  // namespace sim
