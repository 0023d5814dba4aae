/*
 * Collects the size, stack and instruction figures of a firmware image from its ELF file and from
 * one emulated boot. The static part reads the section headers, then runs the disassembler and the
 * stack-depth script through the shell and parses their text. The dynamic part boots a machine
 * through a route that records the statistics of each call, and sums the instruction profile by
 * function. A bad ELF file or a failed disassembly throws, whereas trouble reported by the stack
 * tool is gathered in its result.
 */
#include "emu/report.h"

#include <elf.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "core/codes.h"
#include "emu/emulated.h"
#include "sim/base/files.h"
#include "sim/base/program_files.h"
#include "sim/run/caller.h"

namespace emu {

namespace {

// The static stack walk over the image's call graph: scripts/ of the source
// tree, or the install's copy.
std::string stackdepth_script() { return sim::source_or_installed_data_file("scripts/stackdepth.py", "stackdepth.py"); }

}  // namespace

// Makes one shell word. Nothing is special between single quotes except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string run(const std::string& command, int* status) {
  // The stack-depth script, every argument quoted.
  FILE* p = popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
  // A program the shell cannot find does not end up here; it shows as a non-zero exit status.
  if (!p) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Comes after the output has been read to its end, so the child is not cut off while still
  // writing. A child ended by a signal gives -1, which callers treat like any other non-zero
  // status.
  const int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

ElfFacts read_elf(const std::string& path) {
  const std::string bytes = sim::read_input_file(path, "firmware ELF file");
  auto fail = [&](const char* why) { return std::runtime_error(path + ": " + why); };
  Elf32_Ehdr eh;
  // Each size is checked before the bytes it covers are used, here and below, so a truncated file
  // throws instead of being read past its end.
  if (bytes.size() < sizeof eh) throw fail("too short for an ELF header");
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_machine != EM_386)
    throw fail("not a 32-bit i386 ELF file");
  // The sum is made in 64 bits so that a huge offset cannot wrap. Requiring e_shstrndx < e_shnum
  // also refuses a file with no sections, so indexing sh below is in range.
  if (eh.e_shentsize != sizeof(Elf32_Shdr) ||
      uint64_t(eh.e_shoff) + uint64_t(eh.e_shnum) * sizeof(Elf32_Shdr) > bytes.size() || eh.e_shstrndx >= eh.e_shnum)
    throw fail("bad section header table");
  std::vector<Elf32_Shdr> sh(eh.e_shnum);
  std::memcpy(sh.data(), bytes.data() + eh.e_shoff, sh.size() * sizeof(Elf32_Shdr));
  const Elf32_Shdr& names = sh[eh.e_shstrndx];
  if (uint64_t(names.sh_offset) + names.sh_size > bytes.size()) throw fail("bad section name table");

  ElfFacts f;
  f.entry = eh.e_entry;
  for (const Elf32_Shdr& s : sh) {
    if (s.sh_type == SHT_NULL) continue;
    Section sec;
    // A name offset outside the table leaves the name empty. The string's own terminator ends a
    // name that runs to the end of the file.
    if (s.sh_name < names.sh_size) sec.name = bytes.c_str() + names.sh_offset + s.sh_name;
    sec.addr = s.sh_addr;
    sec.size = s.sh_size;
    sec.alloc = s.sh_flags & SHF_ALLOC;
    sec.write = s.sh_flags & SHF_WRITE;
    sec.exec = s.sh_flags & SHF_EXECINSTR;
    // The order decides: a section both writable and executable counts as writable alone. One with
    // just the alloc flag is read-only data, and one without it, such as debug information, adds
    // to no total but is still listed.
    if (sec.alloc && sec.write)
      f.writable += sec.size;
    else if (sec.alloc && sec.exec)
      f.code += sec.size;
    else if (sec.alloc && sec.name != ".pad")  // the fill up to the end of the flash
      f.rodata += sec.size;
    f.sections.push_back(sec);
  }
  return f;
}

// Returns the matching disassembly lines whole; an empty result means that nothing matched.
std::vector<std::string> fpu_simd_instructions(const std::string& elf) {
  int status = 0;
  const std::string out = run(quote(LINKINIT_OBJDUMP) + " -d --no-show-raw-insn " + quote(elf), &status);
  if (status != 0) throw std::runtime_error("cannot disassemble " + elf);
  // x87 mnemonics all start with f; then the MMX/SSE ones and their registers.
  static const std::regex unit(
      R"(^\s*[0-9a-f]+:\s+(f[a-z0-9]+|emms|[ls]dmxcsr|cvt\w+|movap\w*|movup\w*|movq|movd|pxor|xorp\w*)\b|%[xy]?mm\d|%st\b)");
  std::vector<std::string> hits;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);)
    if (std::regex_search(l, unit)) hits.push_back(l);
  return hits;
}

std::vector<std::string> stack_usage_files(const std::string& elf) {
  namespace fs = std::filesystem;
  std::vector<std::string> su;
  // The build names the image's own files; an image from elsewhere has
  // every .su beside it counted. An image named without a folder is in
  // the current one.
  const fs::path parent = fs::path(elf).parent_path();
  const fs::path dir = parent.empty() ? fs::path(".") : parent;
  // For out/fw.elf this is out/fw.su-list. If it opens, it alone decides, even when it is empty.
  const fs::path list = fs::path(elf).replace_extension(".su-list");
  if (std::ifstream names{list}) {
    for (std::string name; std::getline(names, name);) {
      if (name.empty()) continue;
      // A source without functions writes none.
      if (fs::exists(dir / name)) su.push_back((dir / name).string());
    }
  } else {
    std::error_code ec;
    // A folder that cannot be read ends the loop through ec instead of throwing, and the list
    // stays empty.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".su") su.push_back(it->path().string());
  }
  // Directory order is unspecified; sorting gives the same command line every time.
  std::sort(su.begin(), su.end());
  return su;
}

StaticStack static_stack(const std::string& elf, const std::string& entry) {
  std::string cmd = "python3 " + quote(stackdepth_script()) + " --objdump " + quote(LINKINIT_OBJDUMP) + " " +
                    quote(elf) + " " + quote(entry);
  const std::vector<std::string> su = stack_usage_files(elf);
  for (const std::string& s : su) cmd += " " + quote(s);
  int status = 0;
  // Error output joins the normal output, so a crash of the script reaches the parser below and
  // becomes an error entry.
  const std::string out = run(cmd + " 2>&1", &status);

  StaticStack r;
  std::istringstream lines(out);
  bool have_total = false;
  // At most nine digits, so the number fits an unsigned and stoul cannot throw. "max stack 312
  // bytes: a -> b" gives 312 and the path a, b.
  const std::regex total(R"(^max stack ([0-9]{1,9}) bytes:)");
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_search(l, m, total)) {
      have_total = true;
      r.bytes = unsigned(std::stoul(m[1]));
      std::istringstream chain(l.substr(l.find(':') + 1));
      for (std::string name; chain >> name;)
        if (name != "->") r.path.push_back(readable_name(name));
    } else if (l.rfind("ERROR ", 0) == 0) {
      r.errors.push_back(l.substr(6));
    } else if (!l.empty()) {
      r.errors.push_back(l);  // the tool itself failed
    }
  }
  // Without these files the result is marked as failed even if the tool printed a total.
  if (su.empty()) r.errors.push_back("no -fstack-usage files beside " + elf);
  if (!have_total && r.errors.empty()) r.errors.push_back("the stack-depth tool printed no result");
  r.ok = status == 0 && have_total && r.errors.empty();
  return r;
}

// Reads what it needs from image first, since the pointer is moved into the counting route further
// down; later code asks that route for the image.
ImageFigures measure_image(std::shared_ptr<const Image> image, const sim::Scenario& platform) {
  ImageFigures f;
  f.bin = image->bin_path();
  f.flash_base = image->base();
  f.flash_size = image->size();
  f.code_budget = image->absolute("CODE_BUDGET");
  const std::string elf = elf_path_for(f.bin);
  const ElfFacts facts = read_elf(elf);
  f.code = facts.code;
  f.rodata = facts.rodata;
  f.writable = facts.writable;
  f.fpu_simd = fpu_simd_instructions(elf);
  f.stack = static_stack(elf, "run_link_init");

  // The caller makes the calls; this route counts each one.
  struct Counting : sim::Route {
    EmulatedRoute route;
    std::vector<CallStats> stats;
    explicit Counting(std::shared_ptr<const Image> img)
        : route(std::move(img), Options{Options().instruction_limit, true, true}) {}
    const char* name() const override { return route.name(); }
    sim::CallResult call(sim::Machine& m, uint32_t block_phys, std::vector<uint8_t> block) override {
      sim::CallResult r = route.call(m, block_phys, std::move(block));
      // Taken right after the call it belongs to, so that stats[i] lines up with the boot's
      // calls[i] in the loop below.
      stats.push_back(route.last_call());
      return r;
    }
  } counting(std::move(image));
  sim::Caller caller(platform, counting);
  const sim::BootReport boot = caller.boot();
  f.boot = std::string(sim::boot_end_name(boot.end)) + ": " + boot.why;
  for (size_t i = 0; i < boot.calls.size(); ++i) {
    const sim::CallReport& c = boot.calls[i];
    f.calls.push_back({c.number, c.exit_code, c.result.stop, c.result.fault, counting.stats[i].instructions,
                       c.result.accesses, counting.stats[i].stack_bytes});
  }
  std::map<std::string, uint64_t> by_name;
  // Counts are indexed by offset into the flash: with a base of 0xFFFF0000, offset 0x123 is added
  // to the function covering 0xFFFF0123. Code before the first symbol collects under an empty
  // name.
  const auto& counts = counting.route.profile();
  for (size_t off = 0; off < counts.size(); ++off)
    if (counts[off])
      by_name[counting.route.image().symbol_name(counting.route.image().base() + uint32_t(off))] += counts[off];
  f.by_function.assign(by_name.begin(), by_name.end());
  // The map delivers names in order, and the stable sort keeps that order among functions with
  // equal counts.
  std::stable_sort(f.by_function.begin(), f.by_function.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return f;
}

// Prefers the latest call that ended complete, then the last call of any kind, and gives null when
// there were none. The pointer goes into calls, so it is good only while that vector is unchanged.
const CallFigures* ImageFigures::measured() const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->exit_code == linkinit::progress::kComplete) return &*it;
  return calls.empty() ? nullptr : &calls.back();
}

std::string elf_path_for(const std::string& bin_path) {
  std::filesystem::path p(bin_path);
  p.replace_extension(".elf");
  return p.string();
}

std::string default_platform_path() {
  return sim::source_or_installed_data_file("examples/default-platform.toml", "examples/default-platform.toml");
}

}  // namespace emu
