/*
 * Looks for the first mismatch between two finished calls, from the earliest evidence to the
 * latest: the trace events both have, the trace lengths, the way the calls stopped, and last the
 * block bytes. Each step relies on the ones before it having found nothing.
 */
#include "emu/compare.h"

#include <algorithm>
#include <cstdio>

#include "sim/engine/trace.h"

namespace emu {

namespace {

bool ended_normally(sim::Stop s) { return s == sim::Stop::kRet || s == sim::Stop::kHlt || s == sim::Stop::kSpin; }

// The fault text is only shown, never compared: two calls with the same stop and different fault
// texts are not a difference.
std::string ending(const sim::CallResult& r) {
  std::string s = sim::stop_name(r.stop);
  return r.fault.empty() ? s : s + " (" + r.fault + ")";
}

}  // namespace

std::string first_difference(const sim::CallResult& native, const sim::CallResult& emulated) {
  const size_t common = std::min(native.trace.size(), emulated.trace.size());
  for (size_t i = 0; i < common; ++i)
    if (!(native.trace[i] == emulated.trace[i]))
      return "trace line " + std::to_string(i + 1) + ": native `" + sim::format_event(native.trace[i]) +
             "`, emulated `" + sim::format_event(emulated.trace[i]) + "`";
  if (native.trace.size() != emulated.trace.size()) {
    const bool native_longer = native.trace.size() > common;
    const sim::Event& extra = native_longer ? native.trace[common] : emulated.trace[common];
    return "trace line " + std::to_string(common + 1) + ": only the " + (native_longer ? "native" : "emulated") +
           " call has `" + sim::format_event(extra) + "`";
  }
  if (native.stop != emulated.stop)
    return "the native call ended in " + ending(native) + ", the emulated one in " + ending(emulated);
  // After a failure the native call stops at the access, the emulated one
  // at the end of the instruction block: the blocks may differ there.
  if (!ended_normally(native.stop)) return {};
  // The stops are equal by now, so testing the native one covered both calls.
  if (native.block.size() != emulated.block.size())
    return "HostBlock size: native " + std::to_string(native.block.size()) + ", emulated " +
           std::to_string(emulated.block.size());
  for (size_t i = 0; i < native.block.size(); ++i)
    if (native.block[i] != emulated.block[i]) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "HostBlock offset 0x%03zx: native %02x, emulated %02x", i, native.block[i],
                    emulated.block[i]);
      return buf;
    }
  return {};
}

}  // namespace emu
