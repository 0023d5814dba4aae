/*
 * Registers the image subcommand, which measures a firmware image while booting a scenario and
 * holds its size, stack and instruction figures to budgets. The parser's callback only stores a
 * closure in run; the work happens when that closure is called. It loads the image and the
 * scenario, writes coverage if asked, measures, and passes the figures through judge, whose result
 * feeds either the JSON or the table printer. Both printers take their verdicts from that one
 * result, so they agree with each other and with the exit status. Without LINKINIT_HAVE_EMU the
 * subcommand still exists, but running it throws.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "sim/names/describe.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/json.h"
#include "tools/linkinit/version.h"

#ifdef LINKINIT_HAVE_EMU
#include "emu/coverage.h"
#include "emu/image.h"
#include "emu/report.h"
#include "sim/base/files.h"
#include "sim/input/scenario.h"
#endif

namespace tool {

#ifdef LINKINIT_HAVE_EMU

namespace {

// After the shared statuses of commands.h.
constexpr int kExitOverBudget = 6;

const char* verdict(bool ok) { return ok ? "ok" : "OVER BUDGET"; }

// A call with no accesses gives 0.0 rather than an infinity or NaN from dividing by zero. For
// example, 900 instructions over 4 accesses give 225.0.
double per_access(const emu::CallFigures& c) { return c.accesses ? double(c.instructions) / double(c.accesses) : 0.0; }

// The figures of one measurement, each judged against its budget.
struct Judged {
  // Held by reference, not copied, so the ImageFigures passed to judge must outlive this struct; a
  // temporary would leave it dangling.
  const emu::ImageFigures& f;
  std::string platform;
  // Null when there is no call to take the rate from. That makes rate_ok false, and both printers
  // test it before reading through it.
  const emu::CallFigures* measured = nullptr;
  // The largest stack use over all the calls, not just that of the measured one.
  uint32_t deepest = 0;
  // Nonzero marks the serial trace build, which switches the size, console and rate rules in
  // judge.
  uint32_t uart = 0;
  uint32_t release_size = 0;
  uint32_t console_bytes = 0;
  uint32_t size_budget = 0;  // the target, or the link's ceiling when that is lower
  bool size_ok = false, static_ok = false, measured_ok = false, console_ok = false, rate_ok = false, ok = false;
};

// Works out each verdict once, in dependency order: uart picks the size budget and decides whether
// the release image is read, and its size then gives console_bytes. The ok flag is the conjunction
// of the separate checks, so a new check must be added there to affect the exit status.
Judged judge(const emu::Image& img, const emu::ImageFigures& f, const std::string& platform) {
  Judged j{f, platform};
  j.measured = f.measured();
  for (const emu::CallFigures& c : f.calls) j.deepest = std::max(j.deepest, c.stack_bytes);
  // The absolute symbol's value doubles as the build switch: zero means no serial console.
  j.uart = img.absolute("SERIAL_UART_BASE");
  // The serial trace build is held to its console budget over the release
  // image instead of the release target.
  j.size_budget = j.uart || (f.code_budget && f.code_budget < emu::kCodeTarget) ? f.code_budget : emu::kCodeTarget;
  // A budget of 0 means no limit here, which happens for a serial build whose code_budget is 0.
  j.size_ok = j.size_budget == 0 || f.code + f.rodata <= j.size_budget;
  // The byte count alone is not enough: the stack analysis must also have set its own ok flag.
  j.static_ok = f.stack.ok && f.stack.bytes <= emu::kStackBudget;
  // An empty call list leaves deepest at 0, which would fit the budget, so having no calls is
  // refused explicitly.
  j.measured_ok = !f.calls.empty() && j.deepest <= emu::kStackBudget;
  // The serial trace build spends hundreds of instructions per access on
  // its console; it is held to its size over the release image instead.
  if (j.uart) {
    // Read only for a serial build, so judging an ordinary image does not need the default image's
    // ELF file.
    const emu::ElfFacts rel = emu::read_elf(emu::elf_path_for(emu::default_image_path()));
    j.release_size = rel.code + rel.rodata;
  }
  // The comparison keeps the unsigned subtraction from wrapping: 9000 bytes against a release of
  // 7000 give 2000, and 6000 against 7000 give 0 instead of about four billion. Without a uart,
  // release_size is 0 and this is the full size, which is neither judged nor printed.
  j.console_bytes = f.code + f.rodata > j.release_size ? f.code + f.rodata - j.release_size : 0;
  j.console_ok = !j.uart || j.console_bytes <= emu::kConsoleBudget;
  // The measured call must have stopped with kRet in either build; a uart waives only the ratio,
  // not the return.
  j.rate_ok = j.measured && j.measured->stop == sim::Stop::kRet &&
              (j.uart || per_access(*j.measured) <= double(emu::kInstructionsPerAccessBudget));
  // Writable bytes and x87/MMX/SSE instructions have no allowance, so a single one of either fails
  // the image.
  j.ok =
      j.size_ok && j.console_ok && f.writable == 0 && f.fpu_simd.empty() && j.static_ok && j.measured_ok && j.rate_ok;
  return j;
}

Json calls_json(const emu::ImageFigures& f) {
  // Starting from an explicit array makes an image with no calls print as [] rather than null.
  Json calls = Json::array();
  for (const emu::CallFigures& c : f.calls)
    calls.push_back({{"number", c.number},
                     {"stop", stop_key(c.stop)},
                     {"exit_code", c.exit_code ? named_code(c.exit_code, 2, sim::progress_name(c.exit_code)) : Json()},
                     {"fault", c.fault.empty() ? Json() : Json(c.fault)},
                     {"instructions", c.instructions},
                     {"accesses", c.accesses},
                     {"instructions_per_access", per_access(c)},
                     {"stack_bytes", c.stack_bytes}});
  return calls;
}

// Keys stay present when a figure does not apply, with null as the value, so a reader can tell
// "not applicable" from zero. The values come from Judged and are not judged again here, apart
// from the two checks against zero.
void print_image_json(const Judged& j) {
  const emu::ImageFigures& f = j.f;
  Json doc = json_document("image");
  doc["image"]["path"] = f.bin;  // the image measured, which --image may name
  const std::string sha = file_sha256(f.bin);
  doc["image"]["sha256"] = sha.empty() ? Json() : Json(sha);
  doc["platform"] = j.platform;
  doc["flash"] = {{"base", sim::hex0x(f.flash_base, 8)}, {"size", f.flash_size}};
  doc["code"] = {{"bytes", f.code + f.rodata},
                 {"code", f.code},
                 {"rodata", f.rodata},
                 {"budget", j.size_budget},
                 {"ok", j.size_ok}};
  // Null for an image without a uart, whose console_bytes would be its entire size.
  doc["serial_console"] = j.uart ? Json{{"uart", sim::hex0x(j.uart, 3)},
                                        {"bytes", j.console_bytes},
                                        {"release_bytes", j.release_size},
                                        {"budget", emu::kConsoleBudget},
                                        {"ok", j.console_ok}}
                                 : Json();
  doc["writable"] = {{"bytes", f.writable}, {"budget", 0}, {"ok", f.writable == 0}};
  doc["fpu_simd"] = {{"instructions", f.fpu_simd}, {"ok", f.fpu_simd.empty()}};
  doc["stack_static"] = {{"bytes", f.stack.bytes},
                         {"budget", emu::kStackBudget},
                         {"deepest_chain", f.stack.path},
                         {"errors", f.stack.errors},
                         {"ok", j.static_ok}};
  doc["boot"] = f.boot;
  doc["calls"] = calls_json(f);
  doc["stack_measured"] = {{"bytes", j.deepest}, {"budget", emu::kStackBudget}, {"ok", j.measured_ok}};
  // The complete entry reports whether the exit code was 0xEA. It is information beside the
  // verdict: rate_ok looks at how the call stopped, not at this code.
  doc["instructions_per_access"] = j.measured ? Json{{"value", per_access(*j.measured)},
                                                     {"budget", emu::kInstructionsPerAccessBudget},
                                                     {"call", j.measured->number},
                                                     {"complete", j.measured->exit_code == 0xEA},
                                                     {"ok", j.rate_ok}}
                                              : Json();
  Json by_function = Json::array();
  for (const auto& fn : f.by_function) by_function.push_back({{"function", fn.first}, {"instructions", fn.second}});
  doc["by_function"] = by_function;
  doc["ok"] = j.ok;
  print_json(std::cout, doc);
  std::cout << std::flush;
}

// Rows with a verdict are first formatted into line, then padded to 48 columns so the verdicts
// line up. The padding does not cut longer text, it only pushes the verdict right; snprintf limits
// the text to the buffer.
void print_image_table(const Judged& j) {
  const emu::ImageFigures& f = j.f;
  char line[200];
  std::printf("image               %s\n", f.bin.c_str());
  std::printf("flash               %u bytes at 0x%08x\n", f.flash_size, f.flash_base);
  std::snprintf(line, sizeof line, "%u bytes (%u code, %u read-only data) of %u", f.code + f.rodata, f.code, f.rodata,
                j.size_budget);
  std::printf("code and data       %-48s %s\n", line, verdict(j.size_ok));
  // Shown only when the link's ceiling is not the budget already printed above, as with a ceiling
  // of 9000 over a target of 8000.
  if (f.code_budget && f.code_budget != j.size_budget) std::printf("  link ceiling      %u bytes\n", f.code_budget);
  if (j.uart) {
    std::snprintf(line, sizeof line, "UART 0x%03x, %u bytes over the release image's %u, of %u", j.uart,
                  j.console_bytes, j.release_size, emu::kConsoleBudget);
    std::printf("serial console      %-48s %s\n", line, verdict(j.console_ok));
  }
  std::snprintf(line, sizeof line, "%u bytes", f.writable);
  std::printf("writable            %-48s %s\n", line, verdict(f.writable == 0));
  std::snprintf(line, sizeof line, "%zu instructions", f.fpu_simd.size());
  std::printf("x87/MMX/SSE         %-48s %s\n", line, verdict(f.fpu_simd.empty()));
  std::snprintf(line, sizeof line, "%u bytes of %u", f.stack.bytes, emu::kStackBudget);
  std::printf("stack, static       %-48s %s\n", line, verdict(j.static_ok));
  std::string chain;
  // The separator goes before every name but the first, so a, b and c become "a -> b -> c".
  for (const std::string& fn : f.stack.path) chain += (chain.empty() ? "" : " -> ") + fn;
  std::printf("  deepest chain     %s\n", chain.c_str());
  for (const std::string& e : f.stack.errors) std::printf("  error             %s\n", e.c_str());
  std::printf("platform            %s\n", j.platform.c_str());
  std::printf("boot                %s\n", f.boot.c_str());
  for (const emu::CallFigures& c : f.calls) {
    std::printf(
        "  call %u            %s, exit code %02x: %llu instructions, %llu accesses (%.1f per access), "
        "stack %u bytes%s%s\n",
        c.number, sim::stop_name(c.stop), c.exit_code, static_cast<unsigned long long>(c.instructions),
        static_cast<unsigned long long>(c.accesses), per_access(c), c.stack_bytes, c.fault.empty() ? "" : ": ",
        c.fault.c_str());
  }
  std::snprintf(line, sizeof line, "%u bytes of %u (deepest call)", j.deepest, emu::kStackBudget);
  std::printf("stack, measured     %-48s %s\n", line, verdict(j.measured_ok));
  if (j.measured) {
    std::snprintf(line, sizeof line, "%.1f of %llu (call %u%s)", per_access(*j.measured),
                  static_cast<unsigned long long>(emu::kInstructionsPerAccessBudget), j.measured->number,
                  j.measured->exit_code == 0xEA ? ", complete" : ", not complete");
    std::printf("instructions/access %-48s %s\n", line, j.uart ? "console, not judged" : verdict(j.rate_ok));
  }
  // Summed over every function although at most 12 are listed, so the percentages are shares of
  // the whole boot and the rows may add up to less than 100.
  uint64_t total = 0;
  for (const auto& fn : f.by_function) total += fn.second;
  std::printf("instructions by function over the boot\n");
  for (size_t i = 0; i < f.by_function.size() && i < 12; ++i)
    std::printf("  %10llu  %4.1f%%  %s\n", static_cast<unsigned long long>(f.by_function[i].second),
                total ? 100.0 * double(f.by_function[i].second) / double(total) : 0.0, f.by_function[i].first.c_str());
  std::fflush(stdout);
}

// Scenario files named, and those in the folders named (by name).
std::vector<std::string> scenario_files(const std::vector<std::string>& paths) {
  // Order follows the arguments, and only the contents of a folder are sorted: b.toml followed by
  // a folder holding z.toml and a.toml gives b, a, z. A file reached twice is kept twice.
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    // A path that does not exist is not a directory either, so it passes through as a file name
    // and is left to the loader.
    if (!std::filesystem::is_directory(p)) {
      out.push_back(p);
      continue;
    }
    std::vector<std::string> in_dir;
    for (const auto& e : std::filesystem::recursive_directory_iterator(p))
      if (e.is_regular_file() && e.path().extension() == ".toml") in_dir.push_back(e.path().string());
    if (in_dir.empty()) throw std::runtime_error(p + ": no scenario files (*.toml) in this folder");
    // Directory iteration has no specified order; sorting makes the scenario order repeatable
    // between machines.
    std::sort(in_dir.begin(), in_dir.end());
    out.insert(out.end(), in_dir.begin(), in_dir.end());
  }
  return out;
}

// The lcov tracefile of the boots of every scenario; the summary on standard
// error, so the figures on standard output stay as they are.
void write_image_coverage(std::shared_ptr<const emu::Image> img, const std::string& out,
                          const std::vector<std::string>& paths) {
  const std::vector<std::string> files = scenario_files(paths);
  std::vector<std::string> inputs = files;
  // The line map is read from the ELF file, so it counts as an input in the path check, which
  // comes before any scenario is loaded or booted.
  inputs.push_back(emu::elf_path_for(img->bin_path()));
  sim::check_paths(inputs, {out});
  std::vector<sim::Scenario> scenarios;
  for (const std::string& f : files) scenarios.push_back(sim::load_scenario_file(f));
  const emu::LineMap map = emu::LineMap::load(emu::elf_path_for(img->bin_path()), *img);
  const std::vector<uint64_t> counts = emu::boot_profile(img, scenarios);
  sim::write_output_file(out, map.lcov(counts, "linkinit_image"));
  size_t hit = 0;
  const auto lines = map.lines(counts);
  // Adds 1 for each line with a nonzero count, however often it ran.
  for (const auto& l : lines) hit += l.count != 0;
  std::fprintf(stderr, "coverage: %zu of %zu lines of the image's code over the boots of %zu scenarios, in %s\n", hit,
               lines.size(), scenarios.size(), out.c_str());
}

}  // namespace

void add_image_command(CLI::App& app, Runner& run) {
  auto* cmd =
      app.add_subcommand("image",
                         "Report the firmware image's size, stack and instruction figures against their budgets "
                         "(exit status 6 when one is exceeded)");
  // The parser keeps references to these values and fills them after this function has returned,
  // so they live in shared pointers that the callback and the stored closure copy. Plain locals
  // would dangle.
  auto platform = std::make_shared<std::string>();
  auto bin = std::make_shared<std::string>();
  cmd->add_option("platform", *platform, "Scenario of the call to measure (default: the default platform)")
      ->check(file_name());
  cmd->add_option("--image", *bin, "The image's .bin, with .syms, .elf and the -fstack-usage files beside it")
      ->check(file_name());
  auto json = std::make_shared<bool>(false);
  cmd->add_flag("--json", *json, "Print a JSON document (docs/json.md) instead of the table");
  auto coverage = std::make_shared<std::string>();
  auto coverage_of = std::make_shared<std::vector<std::string>>();
  cmd->add_option("--coverage", *coverage,
                  "Write the line coverage of the image's code (lcov tracefile) over the boots of --coverage-of")
      ->check(file_name());
  // The needs call looks up --coverage by name, so that option must be registered before this one.
  cmd->add_option("--coverage-of", *coverage_of,
                  "Scenario files or folders of them to boot for --coverage (default: the platform measured)")
      ->check(file_name())
      ->needs(cmd->get_option("--coverage"));
  // Captures run by reference, so the caller's Runner must still exist when the command line is
  // parsed.
  cmd->callback([&run, platform, bin, json, coverage, coverage_of] {
    run = [platform, bin, json, coverage, coverage_of]() -> int {
      const std::string bin_path = bin->empty() ? emu::default_image_path() : *bin;
      const std::string scenario_path = platform->empty() ? emu::default_platform_path() : *platform;
      std::shared_ptr<const emu::Image> img;
      // The default image reports its own reason when unavailable, which becomes the error text. A
      // named image is loaded with the .syms file derived from its path and must also have its
      // stack usage files.
      if (bin->empty()) {
        std::string why;
        img = emu::default_image(&why);
        if (!img) throw std::runtime_error(why);
      } else {
        img = std::make_shared<const emu::Image>(emu::Image::load(bin_path, emu::syms_path_for(bin_path)));
        // Without them the static stack cannot be figured: refused, rather
        // than reported over its budget.
        const std::string elf = emu::elf_path_for(bin_path);
        if (emu::stack_usage_files(elf).empty())
          throw std::runtime_error(bin_path + ": no -fstack-usage files beside the image (its .su-list, or *.su), " +
                                   "which the static stack figure needs: copy them from the build's folder with " +
                                   "the .bin, .syms and .elf");
      }
      const sim::Scenario s = sim::load_scenario_file(scenario_path);
      // Written before the figures are judged, so an image over its budget still gets its coverage
      // file.
      if (!coverage->empty())
        write_image_coverage(img, *coverage,
                             coverage_of->empty() ? std::vector<std::string>{scenario_path} : *coverage_of);
      const emu::ImageFigures f = emu::measure_image(img, s);
      const Judged j = judge(*img, f, scenario_path);
      if (*json)
        print_image_json(j);
      else
        print_image_table(j);
      // Exceeding a budget is a normal result with its own status, returned after the full report;
      // failures to load or measure surface as exceptions instead.
      return j.ok ? kExitOk : kExitOverBudget;
    };
  });
}

#else

// Keeps the subcommand known to the parser, so it is listed in the help and answers with a reason
// instead of an unknown-command error.
void add_image_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand("image", "Report the firmware image's figures (not in this build)");
  cmd->callback([&run] {
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    run = []() -> int { throw std::runtime_error("this build has no firmware image and no emulated route"); };
  });
}

#endif

}  // namespace tool
