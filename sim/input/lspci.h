// Configuration space as `lspci -xxxx` prints it: a header line per function,
// `BB:DD.F description` or `DDDD:BB:DD.F description`, then rows
// `OOO: xx xx ... xx` of 16 bytes (offsets of 2 or 3 hex digits), a blank
// line between functions. Lines starting with '#' are comments; lines
// starting with a tab (the details of lspci -v) are passed over.
//
// A function a dump names exists; every byte of it that no row gives reads
// 0xff, as it does for lspci's own reader. Functions no dump names do not
// exist and read all ones, as in any register file.
#pragma once

#include <bitset>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/engine/register_file.h"
#include "sim/input/scenario.h"

namespace sim {

// A malformed dump: the file, the line and what was expected there.
class DumpError : public InputError {
 public:
  using InputError::InputError;
};

// What the dumps gave of one function: where its header is and which of its
// 256 rows of 16 bytes. lspci prints 64 bytes (4 rows) to a user without
// root, 256 with -xxx and all 4096 only with -xxxx as root.
struct DumpedFunction {
  std::string where;  // "file:line" of its header
  std::bitset<256> rows;
};
using DumpCoverage = std::map<Bdf, DumpedFunction>;

// Reads one dump after another into one register file; a function given
// twice, in one dump or across them, is an error naming both places.
class LspciReader {
 public:
  void read(std::string_view text, const std::string& source);
  void read_file(const std::string& path);
  const RegisterFile& registers() const { return regs_; }
  RegisterFile take() { return std::move(regs_); }
  const DumpCoverage& coverage() const { return where_; }

 private:
  RegisterFile regs_;
  DumpCoverage where_;
};

// The functions of a register file in `lspci -xxxx` form, all 4096 bytes of
// each, after the comment lines given (each prefixed with "# "); with_domain
// puts domain 0000 before each function, as `lspci -D` does.
std::string format_lspci(const RegisterFile& regs, const std::vector<std::string>& comment = {},
                         bool with_domain = false);

// The setting of a replay: the dumps' registers, and the HostBlock and
// processor answers of an options file, a scenario file with [host], [cpu]
// and [regs] (no [platform]). The options start from the defaults below,
// then what the file names replaces them; [regs] dwords replace the dumps'
// bytes, and a function only [regs] names reads 0xff elsewhere like a
// dumped one.
constexpr uint32_t kReplayEcamBase = 0xE0000000;
constexpr uint8_t kReplayTopBus = 0xFF;
constexpr uint64_t kReplayApicBase = 0xFEE00900;  // enabled, base 0xFEE00000
// `coverage`, when given, receives what the dumps gave of each function.
Scenario replay_scenario(const std::vector<std::string>& dump_paths, const std::string& options_path,
                         DumpCoverage* coverage = nullptr);

}  // namespace sim
