#include "sim/input/lspci.h"

#include <toml++/toml.h>

#include <cstdio>

#include "sim/base/files.h"
#include "sim/base/text.h"
#include "sim/base/toml_read.h"

namespace sim {

namespace {

constexpr size_t kRowBytes = 16;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole of s as hexadecimal; false for an empty or non-hex string.
bool hex_value(std::string_view s, unsigned& out) {
  if (s.empty() || s.size() > 4) return false;
  out = 0;
  for (char c : s) {
    const int d = hex_digit(c);
    if (d < 0) return false;
    out = out * 16 + unsigned(d);
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const size_t b = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > b) out.push_back(line.substr(b, i - b));
  }
  return out;
}

// "BB:DD.F" or "DDDD:BB:DD.F"; the domain is returned apart.
bool parse_address(std::string_view w, unsigned& domain, Bdf& bdf, std::string& why) {
  domain = 0;
  if (w.size() == 12 && w[4] == ':') {
    if (!hex_value(w.substr(0, 4), domain)) return false;
    w.remove_prefix(5);
  }
  unsigned bus, dev, fn;
  if (w.size() != 7 || w[2] != ':' || w[5] != '.') return false;
  if (!hex_value(w.substr(0, 2), bus) || !hex_value(w.substr(3, 2), dev) || !hex_value(w.substr(6, 1), fn))
    return false;
  if (dev > 0x1F || fn > 7) {
    why = "device " + std::string(w.substr(3, 2)) + ", function " + std::string(w.substr(6, 1)) +
          ": expected a device up to 1f and a function up to 7";
    return false;
  }
  bdf = make_bdf(bus, dev, fn);
  return true;
}

// A row's offset word, "OO:" or "OOO:".
bool is_row_offset(std::string_view w) {
  if (w.size() < 3 || w.size() > 4 || w.back() != ':') return false;
  for (size_t i = 0; i + 1 < w.size(); ++i)
    if (hex_digit(w[i]) < 0) return false;
  return true;
}

class Parse {
 public:
  Parse(std::string_view text, const std::string& source, RegisterFile& regs, DumpCoverage& where)
      : text_(text), source_(source), regs_(regs), where_(where) {}

  void run() {
    // A byte order mark, as editors on some systems write it, is no part of the first line.
    size_t pos = text_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (pos <= text_.size()) {
      size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(pos, end - pos);
      ++line_no_;
      // lspci -v puts its details on tab-indented lines between the header
      // and the rows; a row is a row however it is indented.
      const bool indented = !line.empty() && line.front() == '\t';
      while (!line.empty() && (line.back() == '\r' || is_space(line.back()))) line.remove_suffix(1);
      while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
      if (!indented || line.empty() || is_row_offset(words(line)[0])) take(line);
      if (end == text_.size()) break;
      pos = end + 1;
    }
    close_device();
    if (where_.size() == devices_before_)
      fail(line_no_, "no device in this dump: expected a header `BB:DD.F description` and its rows `OOO: xx xx ...`");
  }

 private:
  [[noreturn]] void fail(size_t line, const std::string& what) const {
    throw DumpError(printable(source_ + ":" + std::to_string(line) + ": " + what));
  }

  void take(std::string_view line) {
    if (line.empty()) {
      close_device();
      return;
    }
    if (line.front() == '#') return;
    const std::vector<std::string_view> w = words(line);
    if (is_row_offset(w[0])) {
      row(w);
      return;
    }
    unsigned domain;
    Bdf bdf;
    std::string why;
    if (!parse_address(w[0], domain, bdf, why)) {
      if (!why.empty()) fail(line_no_, why);
      fail(line_no_,
           "expected a device header `BB:DD.F description` (or `DDDD:BB:DD.F ...`), a register row "
           "`OOO: xx xx ...` of 16 bytes, or a blank line between devices; found `" +
               bounded(w[0]) + "`");
    }
    if (domain != 0) {
      char d[16];
      std::snprintf(d, sizeof d, "%04x", domain & 0xFFFF);
      fail(line_no_, std::string("domain ") + d + ": the platform has one configuration space, domain 0000");
    }
    close_device();
    open_device(bdf);
  }

  void open_device(Bdf bdf) {
    const std::string here = source_ + ":" + std::to_string(line_no_);
    if (auto it = where_.find(bdf); it != where_.end())
      fail(line_no_, "device " + bdf_text(bdf) + " is given twice (first at " + it->second.where + ")");
    where_.emplace(bdf, DumpedFunction{here, {}});
    RegisterFile::Function& f = regs_.define(bdf);
    f.fill(0xFF);
    open_ = true;
    bdf_ = bdf;
    header_line_ = line_no_;
    rows_.assign(RegisterFile::kFunctionSize / kRowBytes, 0);
    row_count_ = 0;
  }

  void close_device() {
    if (open_ && row_count_ == 0)
      fail(header_line_,
           "device " + bdf_text(bdf_) + " has no register rows: expected rows `OOO: xx xx ...` after its header");
    open_ = false;
  }

  void row(const std::vector<std::string_view>& w) {
    if (!open_) fail(line_no_, "a register row outside a device: expected a device header `BB:DD.F description` first");
    unsigned off = 0;
    const std::string label(w[0].substr(0, w[0].size() - 1));  // the offset without its colon
    if (!hex_value(label, off) || off % kRowBytes || off >= RegisterFile::kFunctionSize)
      fail(line_no_, "row offset " + bounded(label) + ": expected a multiple of 10 up to ff0");
    const size_t n = w.size() - 1;
    if (n != kRowBytes)
      fail(line_no_, "expected 16 bytes after " + bounded(w[0]) + ", found " + std::to_string(n) +
                         (n < kRowBytes ? " (is the dump cut short?)" : ""));
    uint8_t bytes[kRowBytes];
    for (size_t i = 0; i < kRowBytes; ++i) {
      unsigned b;
      if (w[i + 1].size() != 2 || !hex_value(w[i + 1], b))
        fail(line_no_, "row " + label + " byte " + std::to_string(i) + ": expected two hex digits, found `" +
                           bounded(w[i + 1]) + "`");
      bytes[i] = uint8_t(b);
    }
    size_t& first = rows_[off / kRowBytes];
    if (first)
      fail(line_no_, "row " + label + " of device " + bdf_text(bdf_) + " is given twice (first at line " +
                         std::to_string(first) + ")");
    first = line_no_;
    where_[bdf_].rows.set(off / kRowBytes);
    ++row_count_;
    regs_.set_bytes(bdf_, off, bytes, kRowBytes);
  }

  std::string_view text_;
  const std::string& source_;
  RegisterFile& regs_;
  DumpCoverage& where_;
  size_t devices_before_ = where_.size();
  size_t line_no_ = 0;
  bool open_ = false;
  Bdf bdf_ = 0;
  size_t header_line_ = 0;
  std::vector<size_t> rows_;  // line of each row given, 0 when not given
  size_t row_count_ = 0;
};

}  // namespace

void LspciReader::read(std::string_view text, const std::string& source) { Parse(text, source, regs_, where_).run(); }

void LspciReader::read_file(const std::string& path) { read(read_input_file(path, "dump"), path); }

std::string format_lspci(const RegisterFile& regs, const std::vector<std::string>& comment, bool with_domain) {
  std::string out;
  for (const std::string& c : comment) out += c.empty() ? "#\n" : "# " + c + "\n";
  bool first = true;
  char buf[8];
  for (Bdf b : regs.functions()) {
    if (!first || !comment.empty()) out += "\n";
    first = false;
    out += (with_domain ? "0000:" : "") + bdf_text(b) + " Function of the simulated platform\n";
    const RegisterFile::Function& f = *regs.function(b);
    for (size_t off = 0; off < RegisterFile::kFunctionSize; off += kRowBytes) {
      std::snprintf(buf, sizeof buf, off < 0x100 ? "%02zx:" : "%03zx:", off);
      out += buf;
      for (size_t i = 0; i < kRowBytes; ++i) {
        std::snprintf(buf, sizeof buf, " %02x", f[off + i]);
        out += buf;
      }
      out += "\n";
    }
  }
  return out;
}

Scenario replay_scenario(const std::vector<std::string>& dump_paths, const std::string& options_path,
                         DumpCoverage* coverage) {
  Scenario s;
  s.host().ecam_base = kReplayEcamBase;
  s.host().top_bus = kReplayTopBus;
  s.cpu.apic_base_msr = kReplayApicBase;

  LspciReader reader;
  for (const std::string& p : dump_paths) reader.read_file(p);
  if (coverage) *coverage = reader.coverage();
  s.regs = reader.take();

  if (!options_path.empty()) {
    s.source = options_path;
    const std::string text = read_input_file(options_path, "options file");
    const toml::table doc = parse_toml(text, options_path);
    for (auto&& [k, v] : doc) {
      if (k.str() == "host" || k.str() == "cpu" || k.str() == "regs") continue;
      const std::string line = v.source().begin.line ? ":" + std::to_string(v.source().begin.line) : "";
      if (k.str() == "platform")
        throw InputError(options_path + line +
                         ": platform: a replay runs on the dumped registers alone, "
                         "without chip models (expected host, cpu, regs)");
      throw InputError(options_path + line + ": " + bounded(k.str()) +
                       ": unknown key (expected one of host, cpu, regs)");
    }
    apply_host_section(doc, options_path, s);
    apply_cpu_section(doc, options_path, s);
    // A function only [regs] names reads 0xff where it gives nothing, like a dumped one.
    if (const toml::table* r = doc["regs"].as_table()) {
      for (auto&& [k, v] : *r) {
        Bdf bdf;
        unsigned off;
        if (parse_register_key(k.str(), bdf, off) && !s.regs.exists(bdf)) s.regs.define(bdf).fill(0xFF);
      }
    }
    apply_regs_section(doc, options_path, s.regs);
  }
  if (std::string why = check_layout(s); !why.empty()) throw InputError(s.source + ": " + why);
  return s;
}

}  // namespace sim
