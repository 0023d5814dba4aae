#include "sim/input/host_options.h"

#include <cstddef>
#include <cstdio>
#include <span>

#include "sim/input/host_fields.h"

namespace sim {

using linkinit::AgentOptions;
using linkinit::HostBlock;
using linkinit::LinkOptions;
using linkinit::ParamPair;
using linkinit::RateOptions;

namespace {

// The options end where the module's context starts.
constexpr size_t kOptionsEnd = offsetof(HostBlock, context);

std::string hex(uint64_t v, unsigned width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llX", int(width > 8 ? 16 : width * 2), static_cast<unsigned long long>(v));
  return buf;
}

// A C constant of the field's type: unsigned suffix on 32-bit fields so that
// values with the top bit set stay unsigned.
std::string c_value(uint64_t v, unsigned width) { return hex(v, width) + (width == 4 ? "u" : ""); }

// The scenario's name as comment text: "-" is standard input, a control
// byte (a newline would end a TOML comment and start a line of keys) is
// written as \xHH, and in C a "*/" in a path would close the comment early
// and a "/*" draw a warning a firmware build makes an error.
std::string comment_name(const std::string& source, bool c) {
  if (source == "-") return "standard input";
  std::string out;
  for (size_t i = 0; i < source.size(); ++i) {
    const auto b = static_cast<unsigned char>(source[i]);
    if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else if (c && i + 1 < source.size() &&
               ((b == '*' && source[i + 1] == '/') || (b == '/' && source[i + 1] == '*'))) {
      out += char(b);
      out += '\\';
    } else {
      out += char(b);
    }
  }
  return out;
}

bool all_zero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

const char* const kPairNames[] = {"param_x", "param_y", "param_z"};
const ParamPair (&pairs_of(const RateOptions& r, unsigned i))[3] {
  return i == 0 ? r.param_x : i == 1 ? r.param_y : r.param_z;
}

const char* const kAgentNames[] = {"LINKINIT_SOCKET0", "LINKINIT_SOCKET1", "LINKINIT_HUB0", "LINKINIT_HUB1"};

// The C initializer as lines, each indented by its depth; the caller joins
// them with the macro's line continuations.
struct CWriter {
  std::vector<std::string> lines;
  unsigned depth = 2;
  void line(const std::string& text) { lines.push_back(std::string(2 * depth, ' ') + text); }
  void open(const std::string& designator) {
    line(designator + " = {");
    ++depth;
  }
  void close() {
    --depth;
    line("},");
  }
  void scalars(const uint8_t* record, std::span<const FieldDesc> fields) {
    for (const FieldDesc& f : fields) {
      const uint64_t v = get_field(record, f);
      if (v) line("." + std::string(f.name) + " = " + c_value(v, f.width) + ",");
    }
  }
};

void c_rate(CWriter& w, const RateOptions& r) {
  w.scalars(reinterpret_cast<const uint8_t*>(&r), rate_fields());
  for (unsigned p = 0; p < 3; ++p) {
    const ParamPair(&pairs)[3] = pairs_of(r, p);
    if (all_zero(pairs, sizeof pairs)) continue;
    w.open(std::string(".") + kPairNames[p]);
    for (unsigned i = 0; i < 3; ++i)
      if (pairs[i].enable || pairs[i].value)
        w.line("[" + std::to_string(i) + "] = {.enable = " + hex(pairs[i].enable, 1) +
               ", .value = " + hex(pairs[i].value, 1) + "},");
    w.close();
  }
}

void c_link(CWriter& w, const LinkOptions& l) {
  w.scalars(reinterpret_cast<const uint8_t*>(&l), link_fields());
  if (all_zero(l.rate_options, sizeof l.rate_options)) return;
  w.open(".rate_options");
  for (unsigned i = 0; i < linkinit::kRateOptionCount; ++i) {
    if (all_zero(&l.rate_options[i], sizeof l.rate_options[i])) continue;
    w.open("[" + std::to_string(i) + "] /* rate index " + std::to_string(i + 1) + " */");
    c_rate(w, l.rate_options[i]);
    w.close();
  }
  w.close();
}

void c_agent(CWriter& w, const AgentOptions& a) {
  w.scalars(reinterpret_cast<const uint8_t*>(&a), agent_fields());
  if (all_zero(a.link_options, sizeof a.link_options)) return;
  w.open(".link_options");
  for (unsigned i = 0; i < linkinit::kLinksPerAgent; ++i) {
    if (all_zero(&a.link_options[i], sizeof a.link_options[i])) continue;
    w.open("[" + std::to_string(i) + "]");
    c_link(w, a.link_options[i]);
    w.close();
  }
  w.close();
}

// The host scalars that are options, not the output area.
std::vector<FieldDesc> option_fields() {
  std::vector<FieldDesc> out;
  for (const FieldDesc& f : host_fields())
    if (f.offset < kOptionsEnd) out.push_back(f);
  return out;
}

}  // namespace

bool is_c_identifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::vector<std::string> output_fields_set(const Scenario& s) {
  std::vector<std::string> out;
  for (const FieldDesc& f : host_fields())
    if (f.offset >= kOptionsEnd && get_field(s.block.data(), f))
      out.push_back("host." + std::string(f.name) + " = " + hex(get_field(s.block.data(), f), f.width));
  return out;
}

std::string host_options_c(const Scenario& s, const std::string& macro, const std::string& source) {
  const HostBlock& h = s.host();
  CWriter w;
  w.scalars(s.block.data(), option_fields());
  if (!all_zero(h.agent_options, sizeof h.agent_options)) {
    w.open(".agent_options");
    for (unsigned i = 0; i < linkinit::kAgentCount; ++i) {
      if (all_zero(&h.agent_options[i], sizeof h.agent_options[i])) continue;
      w.open(std::string("[") + kAgentNames[i] + "]");
      c_agent(w, h.agent_options[i]);
      w.close();
    }
    w.close();
  }
  std::string out =
      "/* The board's link initialisation options (linkinit options --format c)\n"
      " * from " +
      comment_name(source, true) +
      ".\n"
      " * The options part of the HostBlock, 0x000.." +
      hex(kOptionsEnd - 1, 2) +
      ": every option not named is 0,\n"
      " * and the caller clears the output area before every call. The\n"
      " * scenario places the block at " +
      hex(s.address, 4) + ". */\n";
  out += "#define " + macro + " \\\n  { \\\n";
  for (const std::string& l : w.lines) out += l + " \\\n";
  out += "  }\n";
  out += "/* host.address: where the scenario places the block. */\n";
  out += "#define " + macro + "_ADDRESS " + c_value(s.address, 4) + "\n";
  return out;
}

namespace {

struct TomlWriter {
  std::string out;
  void scalars(const uint8_t* record, std::span<const FieldDesc> fields) {
    for (const FieldDesc& f : fields) {
      const uint64_t v = get_field(record, f);
      if (v) out += std::string(f.name) + " = " + hex(v, f.width) + "\n";
    }
  }
};

// How many of n records of size `size` at p are written: up to the last
// that is not all 0 (an array of tables keeps its positions).
size_t used(const void* p, size_t size, size_t n) {
  while (n > 0 && all_zero(static_cast<const uint8_t*>(p) + (n - 1) * size, size)) --n;
  return n;
}

}  // namespace

std::string host_options_toml(const Scenario& s, const std::string& source) {
  const HostBlock& h = s.host();
  TomlWriter w;
  w.out = "# The board's link initialisation options (linkinit options --format toml)\n# from " +
          comment_name(source, false) + "\n# Every option not named is 0.\n[host]\naddress = " + hex(s.address, 4) +
          "\n";
  w.scalars(s.block.data(), option_fields());
  static const char* const kAgentComments[] = {"socket 0", "socket 1", "I/O hub 0", "I/O hub 1"};
  const size_t agents = used(h.agent_options, sizeof h.agent_options[0], linkinit::kAgentCount);
  for (size_t i = 0; i < agents; ++i) {
    const AgentOptions& a = h.agent_options[i];
    w.out += "\n[[host.agent]]  # " + std::string(kAgentComments[i]) + "\n";
    w.scalars(reinterpret_cast<const uint8_t*>(&a), agent_fields());
    const size_t links = used(a.link_options, sizeof a.link_options[0], linkinit::kLinksPerAgent);
    for (size_t j = 0; j < links; ++j) {
      const LinkOptions& l = a.link_options[j];
      w.out += "\n[[host.agent.link]]  # link " + std::to_string(j) + "\n";
      w.scalars(reinterpret_cast<const uint8_t*>(&l), link_fields());
      const size_t rates = used(l.rate_options, sizeof l.rate_options[0], linkinit::kRateOptionCount);
      for (size_t k = 0; k < rates; ++k) {
        const RateOptions& r = l.rate_options[k];
        w.out += "\n[[host.agent.link.rate]]  # rate index " + std::to_string(k + 1) + "\n";
        w.scalars(reinterpret_cast<const uint8_t*>(&r), rate_fields());
        for (unsigned p = 0; p < 3; ++p) {
          const ParamPair(&pairs)[3] = pairs_of(r, p);
          if (all_zero(pairs, sizeof pairs)) continue;
          w.out += std::string(kPairNames[p]) + " = [";
          for (unsigned q = 0; q < 3; ++q)
            w.out += std::string(q ? ", " : "") + "[" + std::to_string(pairs[q].enable) + ", " +
                     hex(pairs[q].value, 1) + "]";
          w.out += "]\n";
        }
      }
    }
  }
  return w.out;
}

}  // namespace sim
