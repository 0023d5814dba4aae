/*
 * Turns TOML text into a Scenario and a Scenario into a Machine. parse_scenario hands each
 * top-level table to a filler, which writes integers into the bytes of the HostBlock, the
 * processor state or the register file, passing a Where down so that an error can name the source
 * and key. Keys left out keep what the Scenario already held, and unknown ones go to unknown_key.
 * The cross-checks run after the sections are loaded: first host against platform, then the memory
 * layout. The apply functions run the same fillers for one section and leave those checks to their
 * caller.
 */
#include "sim/input/scenario.h"

#include <toml++/toml.h>

#include <map>

#include "sim/base/files.h"
#include "sim/base/hex.h"
#include "sim/base/text.h"
#include "sim/base/toml_read.h"
#include "sim/input/board_check.h"
#include "sim/input/host_fields.h"
#include "sim/models/platform.h"

namespace sim {

namespace {

using linkinit::AgentOptions;
using linkinit::HostBlock;
using linkinit::LinkOptions;
using linkinit::RateOptions;

// Builds the "expected" half of an unknown-key message from the same descriptors the lookup uses,
// so a new field shows up in it without an edit here. Keys handled outside the descriptors must be
// passed in extra.
std::string names_of(std::span<const FieldDesc> fields, std::string_view extra) {
  std::string s;
  for (const FieldDesc& f : fields) s += (s.empty() ? "" : ", ") + std::string(f.name);
  if (!extra.empty()) s += ", " + std::string(extra);
  return "one of " + s;
}

void fill_pairs(const toml::node& n, const Where& w, linkinit::ParamPair (&pairs)[3]) {
  const toml::array& a = array(n, w, 3, "(enable, value) pairs");
  // The loop below reads a[0] to a[2] without a bounds test, so a shorter array has to be refused
  // here.
  if (a.size() != 3) w.fail(&n, "expected exactly 3 (enable, value) pairs, found " + std::to_string(a.size()));
  for (size_t i = 0; i < 3; ++i) {
    const Where wi = w.index(i);
    const toml::array& p = array(a[i], wi, 2, "integers");
    if (p.size() != 2) wi.fail(&a[i], "expected a pair [enable, value]");
    pairs[i].enable = uint8_t(integer_of_width(p[0], wi.index(0), 1));
    pairs[i].value = uint8_t(integer_of_width(p[1], wi.index(1), 1));
  }
}

// Plain fields go through their descriptor as raw bytes of r, with the descriptor's width also
// limiting the integer. The three pair arrays have no descriptor and are matched by name.
void fill_rate(const toml::table& t, const Where& w, RateOptions& r) {
  auto* bytes = reinterpret_cast<uint8_t*>(&r);
  for (auto&& [k, v] : t) {
    const Where wk = w.at(k.str());
    if (const FieldDesc* f = find_field(rate_fields(), k.str()))
      set_field(bytes, *f, integer_of_width(v, wk, f->width));
    else if (k.str() == "param_x")
      fill_pairs(v, wk, r.param_x);
    else if (k.str() == "param_y")
      fill_pairs(v, wk, r.param_y);
    else if (k.str() == "param_z")
      fill_pairs(v, wk, r.param_z);
    else
      unknown_key(v, wk, names_of(rate_fields(), "param_x, param_y, param_z"));
  }
}

void fill_link(const toml::table& t, const Where& w, LinkOptions& l) {
  auto* bytes = reinterpret_cast<uint8_t*>(&l);
  for (auto&& [k, v] : t) {
    const Where wk = w.at(k.str());
    if (const FieldDesc* f = find_field(link_fields(), k.str())) {
      set_field(bytes, *f, integer_of_width(v, wk, f->width));
    } else if (k.str() == "rate") {
      // A table's position in the array is its index in rate_options. Entries past the end of a
      // shorter array keep their earlier contents.
      const toml::array& a = array(v, wk, linkinit::kRateOptionCount, "rate tables");
      for (size_t i = 0; i < a.size(); ++i) fill_rate(table(a[i], wk.index(i)), wk.index(i), l.rate_options[i]);
    } else {
      unknown_key(v, wk, names_of(link_fields(), "rate"));
    }
  }
}

void fill_agent(const toml::table& t, const Where& w, AgentOptions& a) {
  auto* bytes = reinterpret_cast<uint8_t*>(&a);
  for (auto&& [k, v] : t) {
    const Where wk = w.at(k.str());
    if (const FieldDesc* f = find_field(agent_fields(), k.str())) {
      set_field(bytes, *f, integer_of_width(v, wk, f->width));
    } else if (k.str() == "link") {
      const toml::array& arr = array(v, wk, linkinit::kLinksPerAgent, "link tables");
      for (size_t i = 0; i < arr.size(); ++i) fill_link(table(arr[i], wk.index(i)), wk.index(i), a.link_options[i]);
    } else {
      unknown_key(v, wk, names_of(agent_fields(), "link"));
    }
  }
}

// The address is where the block is placed, not a part of it, so it goes to the Scenario. The
// other keys land in the block's bytes.
void fill_host(const toml::table& t, const Where& w, Scenario& s) {
  auto* bytes = s.block.data();
  for (auto&& [k, v] : t) {
    const Where wk = w.at(k.str());
    if (k.str() == "address") {
      s.address = uint32_t(integer_of_width(v, wk, 4));
    } else if (const FieldDesc* f = find_field(host_fields(), k.str())) {
      set_field(bytes, *f, integer_of_width(v, wk, f->width));
    } else if (k.str() == "agent") {
      // host() views the same bytes that set_field writes through the pointer above, so both
      // routes fill one block.
      const toml::array& arr = array(v, wk, linkinit::kAgentCount, "agent tables");
      for (size_t i = 0; i < arr.size(); ++i)
        fill_agent(table(arr[i], wk.index(i)), wk.index(i), s.host().agent_options[i]);
    } else {
      unknown_key(v, wk, names_of(host_fields(), "address, agent"));
    }
  }
}

void fill_cpu(const toml::table& t, const Where& w, CpuState& cpu) {
  for (auto&& [k, v] : t) {
    const Where wk = w.at(k.str());
    if (k.str() == "apic_base_msr") {
      cpu.apic_base_msr = integer_of_width(v, wk, 8);
    } else if (k.str() == "apic_id") {
      cpu.apic_id = uint32_t(integer_of_width(v, wk, 4));
    } else if (k.str() == "cpuid_b_1") {
      const toml::array& a = array(v, wk, 4, "registers");
      // All four registers are needed, since a partial list would leave it unclear which of them
      // were meant.
      if (a.size() != 4) wk.fail(&v, "expected 4 values: EAX, EBX, ECX, EDX");
      for (size_t i = 0; i < 4; ++i) cpu.cpuid_b_1[i] = uint32_t(integer_of_width(a[i], wk.index(i), 4));
    } else {
      unknown_key(v, wk, "one of apic_base_msr, apic_id, cpuid_b_1");
    }
  }
}

size_t line_of(const toml::node& n) { return n.source().begin.line; }

// Hex digits in either case name one register: a second spelling of a key
// is a mistake, not a second register. The later of the two is named.
void refuse_respelt_registers(const toml::table& t, const Where& w) {
  // The key views text owned by the table, so a Given must not outlive it.
  struct Given {
    std::string_view key;
    const toml::node* node;
  };
  // Holds the earliest spelling by line seen so far for each register. Map nodes stay put on
  // insertion, which keeps the pointer in earlier valid.
  std::map<std::pair<Bdf, unsigned>, Given> first;
  const Given* later = nullptr;
  const Given* earlier = nullptr;
  std::vector<Given> seconds;
  // The pointer in later refers into this vector. At most one entry is added per key, so the
  // reserve rules out a reallocation that would leave it dangling.
  seconds.reserve(t.size());
  for (auto&& [k, v] : t) {
    Bdf bdf;
    unsigned off;
    // Malformed keys are passed over here because fill_regs reports them once this check is done.
    if (!parse_register_key(k.str(), bdf, off)) continue;
    auto [it, fresh] = first.try_emplace({bdf, off}, Given{k.str(), &v});
    if (fresh) continue;
    Given a = it->second, b{k.str(), &v};
    // The table iterates in key order, not file order, so the two are swapped if needed to make b
    // the later line.
    if (line_of(*b.node) < line_of(*a.node)) std::swap(a, b);
    it->second = a;
    seconds.push_back(b);
    if (!later || line_of(*b.node) < line_of(*later->node)) {
      later = &seconds.back();
      earlier = &it->second;
    }
  }
  if (later)
    w.at("\"" + std::string(later->key) + "\"")
        .fail(later->node, "the same register as \"" + std::string(earlier->key) + "\" at line " +
                               std::to_string(line_of(*earlier->node)));
}

void fill_regs(const toml::table& t, const Where& w, RegisterFile& regs) {
  refuse_respelt_registers(t, w);
  for (auto&& [k, v] : t) {
    const Where wk = w.at("\"" + std::string(k.str()) + "\"");
    Bdf bdf;
    unsigned off;
    if (!parse_register_key(k.str(), bdf, off))
      wk.fail(&v,
              "expected a register as \"BB:DD.F+OOO\" in hexadecimal (device up to 1f, function up to 7, offset up to "
              "ffc)");
    // The key parser accepts any three hex digits: 0FE passes it as 254 and is refused here, as
    // 254 % 4 is 2.
    if (off % 4) wk.fail(&v, "the offset must be a multiple of 4");
    regs.set32(bdf, off, uint32_t(integer_of_width(v, wk, 4)));
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly the given number of digits, so "1f" gives 1 * 16 + 15 = 31. A sign or a space
// makes it fail, and out may then hold a partial value.
bool hex_field(std::string_view s, size_t pos, size_t digits, unsigned& out) {
  if (pos + digits > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int d = hex_digit(s[pos + i]);
    if (d < 0) return false;
    out = out * 16 + unsigned(d);
  }
  return true;
}

}  // namespace

// The length test comes first so that the fixed positions below are in bounds. "00:14.2+0D0" gives
// bus 0, device 20, function 2 and offset 0xD0. On failure bdf is untouched, but off may already
// have been written.
bool parse_register_key(std::string_view key, Bdf& bdf, unsigned& off) {
  unsigned bus, dev, fn;
  if (key.size() != 11 || key[2] != ':' || key[5] != '.' || key[7] != '+') return false;
  if (!hex_field(key, 0, 2, bus) || !hex_field(key, 3, 2, dev) || !hex_field(key, 6, 1, fn) ||
      !hex_field(key, 8, 3, off))
    return false;
  if (dev > 0x1F || fn > 7) return false;
  bdf = make_bdf(bus, dev, fn);
  return true;
}

// A document without the section leaves s as it was, so defaults set beforehand survive.
void apply_host_section(const toml::table& doc, const std::string& source, Scenario& s) {
  if (const toml::node* host = doc.get("host"))
    fill_host(table(*host, Where{source, "host"}), Where{source, "host"}, s);
}

void apply_cpu_section(const toml::table& doc, const std::string& source, Scenario& s) {
  if (const toml::node* cpu = doc.get("cpu")) fill_cpu(table(*cpu, Where{source, "cpu"}), Where{source, "cpu"}, s.cpu);
}

void apply_regs_section(const toml::table& doc, const std::string& source, RegisterFile& regs) {
  if (const toml::node* r = doc.get("regs")) fill_regs(table(*r, Where{source, "regs"}), Where{source, "regs"}, regs);
}

Scenario parse_scenario(std::string_view text, const std::string& source) {
  const toml::table doc = parse_toml(text, source);
  Scenario s;
  s.source = source;
  for (auto&& [k, v] : doc) {
    const Where w{source, bounded(k.str())};
    if (k.str() == "host")
      fill_host(table(v, w), w, s);
    else if (k.str() == "cpu")
      fill_cpu(table(v, w), w, s.cpu);
    else if (k.str() == "regs")
      fill_regs(table(v, w), w, s.regs);
    else if (k.str() == "platform")
      s.platform = parse_platform(table(v, w), source);
    else
      unknown_key(v, w, "one of host, cpu, regs, platform");
  }
  // Must follow the loop: the host table can be visited before the platform table, and the
  // comparison needs both.
  s.warnings = reconcile_host_with_platform(doc, s);
  if (std::string why = check_layout(s); !why.empty()) throw InputError(source + ": " + why);
  return s;
}

Scenario load_scenario_file(const std::string& path) {
  return parse_scenario(read_input_file(path, "scenario file"), path);
}

namespace {

// 64-bit bounds let a range end at exactly 4 GiB, 0x100000000, which a 32-bit end would turn into
// 0.
struct Range {
  const char* what;
  uint64_t begin, end;  // [begin, end)
};

}  // namespace

// Returns the first problem found. The tests on a single value come before the overlap tests, so a
// message about two ranges describes ranges that are valid in themselves.
std::string check_layout(const Scenario& s) {
  const uint32_t ecam = s.host().ecam_base;
  // Drops the flag bits below the 4 KiB page and anything above 32 bits: 0xFEE00900 gives
  // 0xFEE00000.
  const uint64_t apic = uint32_t(s.cpu.apic_base_msr) & 0xFFFFF000u;
  const Range block{"the HostBlock", s.address, uint64_t(s.address) + kHostBlockSize};
  const Range stack{"the stack", kStackBase, uint64_t(kStackBase) + kStackSize};
  const Range apic_page{"the local APIC page", apic, apic + kApicPageSize};
  const Range flash{"the flash the firmware executes from", kFlashBase, uint64_t(1) << 32};
  if (block.end > (uint64_t(1) << 32)) return "host.address: the HostBlock at " + hex0x(s.address) + " runs past 4 GiB";
  // The records' addresses are null when they are 0: a block there would make its own address null.
  if (s.address == 0) return "host.address: the HostBlock cannot sit at address 0, which the records read as null";
  // The window decodes the address's low 28 bits as bus, device, function and offset.
  if (ecam % kConfigWindowSize != 0)
    return "host.ecam_base: " + hex0x(ecam) + " is not aligned to the configuration window's size (" +
           hex0x(kConfigWindowSize) + ")";
  std::vector<Range> windows;
  if (uint64_t(ecam) + kConfigWindowSize > (uint64_t(1) << 32)) {
    windows.push_back({"the configuration window", ecam, uint64_t(1) << 32});
    windows.push_back({"the configuration window", 0, uint64_t(ecam) + kConfigWindowSize - (uint64_t(1) << 32)});
  } else {
    windows.push_back({"the configuration window", ecam, uint64_t(ecam) + kConfigWindowSize});
  }
  // With half-open ranges, neighbours that merely touch do not overlap: one ending at 0x1000 and
  // one beginning there pass.
  auto overlap = [](const Range& a, const Range& b) { return a.begin < b.end && b.begin < a.end; };
  auto describe = [](const Range& r) {
    return std::string(r.what) + " (" + hex0x(r.begin) + ".." + hex0x(r.end - 1) + ")";
  };
  // The message starts with the key a user can change. The stack and the flash sit at constants,
  // so for them it is the window's base that has to move.
  for (const Range& w : windows) {
    for (const Range* r : {&block, &stack, &apic_page, &flash})
      if (overlap(w, *r))
        return (r == &apic_page ? s.apic_base_key
                : r == &block   ? std::string("host.address")
                                : std::string("host.ecam_base")) +
               ": " + describe(*r) + " overlaps " + describe(w) + " at host.ecam_base " + hex0x(ecam);
  }
  // The pairs without the window follow. The stack is not compared with the flash, because no
  // scenario can move either.
  if (overlap(block, flash)) return "host.address: " + describe(block) + " overlaps " + describe(flash);
  if (overlap(apic_page, flash)) return s.apic_base_key + ": " + describe(apic_page) + " overlaps " + describe(flash);
  if (overlap(block, stack)) return "host.address: " + describe(block) + " overlaps " + describe(stack);
  if (overlap(block, apic_page)) return "host.address: " + describe(block) + " overlaps " + describe(apic_page);
  if (overlap(stack, apic_page)) return s.apic_base_key + ": " + describe(apic_page) + " overlaps " + describe(stack);
  return {};
}

// The chip models go in after the machine has its registers and processor state. Without a
// platform, the machine keeps just those.
Machine make_machine(const Scenario& s) {
  Machine m(s.host().ecam_base, s.regs, s.cpu);
  if (s.platform) install_platform(m, *s.platform, s.regs);
  return m;
}

}  // namespace sim
