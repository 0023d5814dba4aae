// What a replay's call read that the dumps did not give: rows of a dumped
// function beyond what lspci printed, and agents probed that no dump holds.
// Either changes the outcome without a word, so the replay names them.
#pragma once

#include <string>
#include <vector>

#include "sim/engine/trace.h"
#include "sim/input/lspci.h"
#include "sim/names/regmap.h"

namespace sim {

// One message per function read beyond its dumped rows (naming it, the
// first offset read, what the dump gave and the likely cause) and per agent
// probed that no dump contains. `given` lists the dwords an options file's
// [regs] supplied (RegisterFile::given()), which count as given.
std::vector<std::string> replay_findings(const DumpCoverage& dumps, const std::vector<uint32_t>& given,
                                         const std::vector<Event>& trace, const regmap::Buses& buses);

}  // namespace sim
