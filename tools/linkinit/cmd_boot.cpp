// linkinit boot: the calling firmware's loop over a simulated platform, one
// readable block per call, or a JSON report.
#include <cstdio>
#include <iostream>

#include "caller.h"
#include "commands.h"
#include "core/codes.h"
#include "describe.h"
#include "models/chips.h"
#include "models/default_platform.h"
#include "route.h"
#include "scenario.h"
#include "topology.h"
#include "trace.h"

namespace tool {

namespace {

using sim::BootEnd;
using sim::CallReport;
using sim::ResetDone;

std::string hex(uint64_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

struct OutcomeBit {
  uint32_t bit;
  const char* name;
};
constexpr OutcomeBit kOutcomeBits[] = {
    {linkinit::outcome_bit::kComplete, "complete run"},
    {linkinit::outcome_bit::kResetRequested | linkinit::outcome_bit::kResetRequested2, "reset requested"},
    {linkinit::outcome_bit::kAllLinksUp, "all links up"},
    {linkinit::outcome_bit::kHubLinkParams, "hub link parameters programmed"},
    {linkinit::outcome_bit::kFeatures, "link features changed"},
    {linkinit::outcome_bit::kLinkParams, "link parameters programmed"},
    {linkinit::outcome_bit::kRateChange, "rate change"},
    {linkinit::outcome_bit::kLinkRegister, "link register changed"},
};

std::string outcome_words(uint32_t flags) {
  std::string out;
  for (const OutcomeBit& b : kOutcomeBits)
    if (flags & b.bit) out += (out.empty() ? "" : ", ") + std::string(b.name);
  return out.empty() ? "none" : out;
}

uint8_t rate_code_of_index(uint8_t index) { return index == 1 ? 18 : index == 2 ? 22 : index == 3 ? 24 : 0; }

// Why the call ended where it did, in the caller's terms.
std::string why(const CallReport& c) {
  namespace pc = linkinit::progress;
  namespace ec = linkinit::exit_code;
  switch (c.result.stop) {
    case sim::Stop::kSpin: {
      const uint8_t major = uint8_t(c.fatal_history >> 24), minor = uint8_t(c.fatal_history >> 16);
      const std::string cond = sim::fatal_condition(major, minor);
      return "fatal halt " + hex(major, 2) + " " + hex(minor, 2) + (cond.empty() ? "" : ": " + cond);
    }
    case sim::Stop::kHlt:
      return c.reset == ResetDone::kModule ? "links not all up and a socket's link field (register 0xc0) never set: "
                                             "the module set it and reset the platform"
                                           : "the processor halted and nothing reset the platform";
    case sim::Stop::kRet:
      break;
    default:
      return "the call did not end: " + c.result.fault;
  }
  switch (c.exit_code) {
    case ec::kRateChange:
      if (c.result_flags_on_entry & linkinit::outcome_bit::kRateChange)
        return "the rate-change bit (result_flags bit 8) was left in the output area by an earlier call";
      return "the wanted rate index " + std::to_string(c.rate_result) + " differs from the I/O hubs' rate";
    case ec::kRunFlag1:
      return "run_flags bit 1 asks to stop after the pre-reset phase";
    case pc::kExitResetPending:
      if (c.reset_kind_on_entry && c.result_flags == c.result_flags_on_entry)  // recorded nothing new
        return "a reset request was left in the output area by an earlier call";
      return "settings were programmed that take effect at the next reset";
    case pc::kExitRunFlag0:
      return "run_flags bit 0 asks to stop after the post-reset phase";
    case pc::kComplete:
      return c.reset_kind ? "every phase ran; a setting still asks for a reset" : "every phase ran";
  }
  return "returned without an exit code of the entry sequence";
}

std::string reset_words(const CallReport& c) {
  switch (c.reset) {
    case ResetDone::kRate:
      return "hub rate field " + std::to_string(c.hub_rate_field) + " (rate code " +
             std::to_string(sim::hub_field_rate_code(c.hub_rate_field)) + "), then a platform reset";
    case ResetDone::kNone:
      return "none";
    default:
      return sim::reset_done_name(c.reset);
  }
}

std::vector<uint8_t> post_bytes(const CallReport& c) {
  std::vector<uint8_t> out;
  for (const sim::PortWrite& p : c.result.ports) out.push_back(p.value);
  return out;
}

void print_call(std::ostream& os, const CallReport& c, bool trace) {
  os << "call " << c.number << "\n";
  bool first = true;
  for (uint8_t b : post_bytes(c)) {
    std::string name = sim::progress_name(b);
    if (name.empty()) name = sim::is_fatal_major(b) ? "fatal: " + sim::fatal_major_name(b) : "not a module code";
    os << (first ? "  progress  " : "            ") << hex(b, 2) << "  " << name << "\n";
    first = false;
  }
  if (first) os << "  progress  none\n";
  os << "  ended     " << sim::stop_name(c.result.stop);
  if (c.exit_code) {
    os << ", exit " << hex(c.exit_code, 2) << " (" << sim::progress_name(c.exit_code) << ")";
    if (c.exit_code == linkinit::exit_code::kRateChange || c.exit_code == linkinit::exit_code::kRunFlag1)
      os << " in status byte 2";
  }
  os << "\n  why       " << why(c) << "\n";
  os << "  outcome   result_flags " << hex(c.result_flags, 8) << " (" << outcome_words(c.result_flags)
     << "), reset_kind " << unsigned(c.reset_kind) << ", rate_result " << unsigned(c.rate_result) << ", rate_index "
     << unsigned(c.rate_index) << "\n";
  os << "  reset     " << reset_words(c) << "\n";
  if (trace) {
    // The canonical lines as they are, so that they can be grepped and diffed.
    os << "  trace     " << c.result.trace.size() << " events\n" << sim::format_trace(c.result.trace);
  }
}

void print_text(std::ostream& os, const std::string& name, const sim::BootReport& r, const sim::Caller& caller,
                bool trace) {
  os << "boot " << name << "\n";
  if (!caller.models()) os << "no [platform]: a register file without chip models, which no reset changes\n";
  os << "\n";
  for (const CallReport& c : r.calls) {
    print_call(os, c, trace);
    os << "\n";
  }
  os << "boot: " << sim::boot_end_name(r.end) << " after " << r.calls.size()
     << (r.calls.size() == 1 ? " call" : " calls") << ": " << r.why << "\n";
  if (r.end == BootEnd::kFatalHalt) {
    os << sim::describe_fatal_history(r.calls.back().fatal_history);
  }
  const CallReport& last = r.calls.back();
  if (last.result.stop == sim::Stop::kRet && last.exit_code == linkinit::progress::kComplete) {
    os << "rate: index " << unsigned(last.rate_index);
    if (const uint8_t code = rate_code_of_index(last.rate_index)) os << " (rate code " << unsigned(code) << ")";
    os << "\n";
  }
  if (last.result.stop == sim::Stop::kRet || last.result.stop == sim::Stop::kSpin) {
    try {
      os << sim::topology_text(sim::read_topology(caller.block(), caller.block_address()));
    } catch (const sim::TopologyError& e) {
      os << "topology: " << e.what() << "\n";
    }
  }
}

// A small JSON writer: objects and arrays of numbers, strings and booleans.
class Json {
 public:
  explicit Json(std::ostream& os) : os_(os) {}
  Json& open(char c) {
    comma();
    os_ << c;
    first_ = true;
    return *this;
  }
  Json& close(char c) {
    os_ << c;
    first_ = false;
    return *this;
  }
  Json& key(const std::string& k) {
    comma();
    string(k);
    os_ << ":";
    first_ = true;
    return *this;
  }
  Json& value(uint64_t v) {
    comma();
    os_ << v;
    return *this;
  }
  Json& value(bool v) {
    comma();
    os_ << (v ? "true" : "false");
    return *this;
  }
  Json& value(const std::string& s) {
    comma();
    string(s);
    return *this;
  }
  Json& value(const char* s) { return value(std::string(s)); }

 private:
  void comma() {
    if (!first_) os_ << ",";
    first_ = false;
  }
  void string(const std::string& s) {
    os_ << '"';
    for (unsigned char ch : s) {
      if (ch == '"' || ch == '\\')
        os_ << '\\' << ch;
      else if (ch < 0x20)
        os_ << "\\u" << hex(ch, 4);
      else
        os_ << ch;
    }
    os_ << '"';
  }
  std::ostream& os_;
  bool first_ = true;
};

const char* reset_key(ResetDone r) {
  switch (r) {
    case ResetDone::kNone:
      return "none";
    case ResetDone::kSettings:
      return "settings";
    case ResetDone::kRate:
      return "rate";
    case ResetDone::kModule:
      return "module";
    case ResetDone::kNotDone:
      return "not-performed";
  }
  return "?";
}

const char* end_key(BootEnd e) {
  switch (e) {
    case BootEnd::kComplete:
      return "complete";
    case BootEnd::kFatalHalt:
      return "fatal-halt";
    case BootEnd::kBootLoop:
      return "boot-loop";
    case BootEnd::kStopped:
      return "stopped";
    case BootEnd::kFailed:
      return "failed";
  }
  return "?";
}

void print_json(std::ostream& os, const std::string& name, const std::string& route, const sim::BootReport& r,
                const sim::Caller& caller, bool trace) {
  Json j(os);
  j.open('{');
  j.key("scenario").value(name);
  j.key("route").value(route);
  j.key("end").value(end_key(r.end));
  j.key("why").value(r.why);
  j.key("calls").open('[');
  for (const CallReport& c : r.calls) {
    j.open('{');
    j.key("number").value(uint64_t(c.number));
    j.key("stop").value(sim::stop_name(c.result.stop));
    j.key("exit_code").value(uint64_t(c.exit_code));
    j.key("why").value(why(c));
    j.key("progress").open('[');
    for (uint8_t b : post_bytes(c)) j.value(uint64_t(b));
    j.close(']');
    j.key("progress_register").value(uint64_t(c.progress_register));
    j.key("fatal_history").value(uint64_t(c.fatal_history));
    j.key("result_flags").value(uint64_t(c.result_flags));
    j.key("reset_kind").value(uint64_t(c.reset_kind));
    j.key("rate_result").value(uint64_t(c.rate_result));
    j.key("rate_index").value(uint64_t(c.rate_index));
    j.key("reset").value(reset_key(c.reset));
    if (c.reset == ResetDone::kRate) j.key("hub_rate_field").value(uint64_t(c.hub_rate_field));
    j.key("accesses").value(c.result.accesses);
    if (trace) {
      j.key("trace").open('[');
      for (const std::string& l : sim::trace_lines(c.result.trace)) j.value(l);
      j.close(']');
    }
    j.close('}');
  }
  j.close(']');
  if (r.end == BootEnd::kFatalHalt) {
    j.key("fatal").open('{');
    j.key("major").value(uint64_t(r.fatal_major));
    j.key("minor").value(uint64_t(r.fatal_minor));
    j.key("condition").value(sim::fatal_condition(r.fatal_major, r.fatal_minor));
    j.close('}');
  }
  const CallReport& last = r.calls.back();
  if (last.result.stop == sim::Stop::kRet || last.result.stop == sim::Stop::kSpin) {
    sim::Topology t;
    bool ok = true;
    try {
      t = sim::read_topology(caller.block(), caller.block_address());
    } catch (const sim::TopologyError&) {
      ok = false;
    }
    if (ok) {
      j.key("topology").open('{');
      j.key("single_socket_mode").value(t.single_socket_mode);
      j.key("agents").open('[');
      for (unsigned a = 0; a < linkinit::kAgentCount; ++a) {
        const sim::TopoAgent& ag = t.agents[a];
        j.open('{');
        j.key("name").value(sim::agent_name(a));
        j.key("present").value(ag.present);
        if (ag.present) {
          j.key("local").value(ag.is_local);
          j.key("bus").value(uint64_t(ag.bus));
          j.key("node_id").value(uint64_t(ag.node_id));
          j.key("device_id").value(uint64_t(ag.device_id));
          j.key("revision").value(uint64_t(ag.revision));
          j.key("links").open('[');
          for (unsigned l = 0; l < ag.link_count && l < linkinit::kLinksPerAgent; ++l) {
            const sim::TopoLink& k = ag.links[l];
            j.open('{');
            j.key("active").value(k.active);
            j.key("trained").value(k.trained);
            j.key("marked").value(k.marked);
            if (a < 2) j.key("rate_code").value(uint64_t(k.cur_rate_code));
            if (k.peer == sim::TopoLink::Peer::kEnd)
              j.key("peer").value(sim::agent_name(k.far.agent) + " link " + std::to_string(k.far.link));
            j.close('}');
          }
          j.close(']');
        }
        j.close('}');
      }
      j.close(']');
      j.close('}');
    }
  }
  if (last.result.stop == sim::Stop::kRet && last.exit_code == linkinit::progress::kComplete) {
    j.key("rate_index").value(uint64_t(last.rate_index));
    j.key("rate_code").value(uint64_t(rate_code_of_index(last.rate_index)));
  }
  j.close('}');
  os << "\n";
}

int exit_status(BootEnd e) {
  switch (e) {
    case BootEnd::kComplete:
      return kExitOk;
    case BootEnd::kFatalHalt:
      return kExitFatalHalt;
    case BootEnd::kBootLoop:
      return kExitBootLoop;
    case BootEnd::kStopped:
      return kExitStopped;
    case BootEnd::kFailed:
      return kExitCallFailed;
  }
  return kExitCallFailed;
}

}  // namespace

void add_boot_command(CLI::App& app, Runner& run) {
  struct Args {
    std::string scenario, route;
    bool trace = false, json = false, keep_output = false;
    unsigned max_calls = 8;
  };
  auto args = std::make_shared<Args>();
  auto* cmd =
      app.add_subcommand("boot", "Boot a platform: call run_link_init, perform the resets it asks for, call again");
  cmd->add_option("scenario", args->scenario, "Scenario file (TOML); the built-in default platform without one");
  cmd->add_flag("--trace", args->trace, "Show each call's access trace");
  cmd->add_flag("--json", args->json, "Print a JSON report instead of text");
  cmd->add_flag("--keep-output", args->keep_output,
                "Leave the output area as each call left it (a caller that forgets to clear it)");
  cmd->add_option("--max-calls", args->max_calls, "Calls before the boot counts as a boot loop")
      ->check(CLI::Range(1u, 1000u))
      ->capture_default_str();
  add_route_option(cmd, args->route);
  cmd->callback([&run, args] {
    run = [args]() -> int {
      const std::string name = args->scenario.empty() ? sim::kDefaultPlatformName : args->scenario;
      const sim::Scenario s = args->scenario.empty()
                                  ? sim::parse_scenario(sim::default_platform_text(), sim::kDefaultPlatformName)
                                  : sim::load_scenario_file(args->scenario);
      auto route = make_route(args->route);
      sim::Caller caller(s, *route, sim::CallerOptions{args->max_calls, args->keep_output, args->trace});
      const sim::BootReport r = caller.boot();
      if (args->json)
        print_json(std::cout, name, args->route, r, caller, args->trace);
      else
        print_text(std::cout, name, r, caller, args->trace);
      std::cout << std::flush;
      return exit_status(r.end);
    };
  });
}

}  // namespace tool
