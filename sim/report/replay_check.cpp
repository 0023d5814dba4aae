/*
 * Goes once through the trace, keeps the configuration reads, and writes a message for those that
 * neither the given dwords nor a dumped row answers. A read of a dumped function is judged by its
 * 16-byte row, while a read of a function without a dump counts only if it looks like a presence
 * probe. Two sets remember what has been reported, so messages come in trace order, at most one
 * per function.
 */
#include "sim/report/replay_check.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "sim/base/hex.h"

namespace sim {

namespace {

constexpr unsigned kRowBytes = 16;

// lspci -x prints 64 bytes, -xxx 256, and -xxxx 4096 but only as root:
// without root -xxx and -xxxx also stop at 64.
std::string likely_cause(const DumpedFunction& f) {
  // One past the highest dumped row. Rows 0 to 3 alone give last = 4 and a count of 4, equal to 64
  // / 16; a gap makes the two differ and rules out a plain cut-off.
  size_t last = 0;
  for (size_t r = 0; r < f.rows.size(); ++r)
    if (f.rows[r]) last = r + 1;
  const bool leading = f.rows.count() == last;  // rows 0..last-1 and nothing else
  if (leading && last == 64 / kRowBytes)
    return "64 bytes is what lspci prints to a user without root, or with -x: run `sudo lspci -xxxx`";
  if (leading && last == 256 / kRowBytes) return "256 bytes is what lspci -xxx prints: dump with -xxxx";
  return "the dump is cut short or edited";
}

std::string owner(const regmap::Buses& buses, Bdf bdf, unsigned off) {
  const regmap::Place p = regmap::locate(buses, bdf, off);
  return regmap::owner_name(p, bdf) + " " + (p.function ? p.function->name : "function") + ", " +
         regmap::register_name(p, off);
}

// Offsets 0 to 2 cover the starts of the vendor and device ids, which is where software looks to
// see whether a function exists.
bool is_probe(const regmap::Place& p, unsigned off) {
  if (!p.function || p.link >= 0 || off > 2) return false;
  return (p.function->kind == regmap::Kind::kSocket && p.function->dev == 0 && p.function->fn == 0) ||
         (p.function->kind == regmap::Kind::kHub && p.function->dev == 20 && p.function->fn == 0);
}

}  // namespace

std::vector<std::string> replay_findings(const DumpCoverage& dumps, const std::vector<uint32_t>& given,
                                         const std::vector<Event>& trace, const regmap::Buses& buses) {
  const std::set<uint32_t> given_dwords(given.begin(), given.end());
  std::set<Bdf> short_reported, probe_reported;
  std::vector<std::string> out;
  for (const Event& e : trace) {
    if (e.kind != Event::kCfgRead) continue;
    // Same key form as `given`: function 0x0098 at offset 0x0A2 becomes 0x000980A0. The check
    // comes before the dump lookup because a given dword also fills a hole in a dump.
    const uint32_t dword = uint32_t(e.bdf) << 12 | (e.off & 0xFFC);
    if (given_dwords.count(dword)) continue;
    const auto it = dumps.find(e.bdf);
    if (it != dumps.end()) {
      const DumpedFunction& f = it->second;
      if (f.rows[e.off / kRowBytes] || short_reported.count(e.bdf)) continue;
      short_reported.insert(e.bdf);
      out.push_back(f.where + ": " + bdf_text(e.bdf) + " (" + owner(buses, e.bdf, e.off) + "): the dump gives " +
                    std::to_string(f.rows.count() * kRowBytes) + " of its 4096 bytes and the call reads " +
                    hex0x(e.off, 3) + ", which is not among them and reads as ff; " + likely_cause(f));
      continue;
    }
    const regmap::Place p = regmap::locate(buses, e.bdf, e.off);
    if (!is_probe(p, e.off) || probe_reported.count(e.bdf)) continue;
    probe_reported.insert(e.bdf);
    const std::string who = p.agent >= 0 ? regmap::agent_name(p.agent) : regmap::owner_name(p, e.bdf);
    out.push_back("the call probes " + who + " at " + register_key(e.bdf, e.off) +
                  ", which no dump contains: it reads as absent; if the board has it, add its dump");
  }
  return out;
}

}  // namespace sim
