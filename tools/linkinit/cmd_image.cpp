#include <cstdio>
#include <stdexcept>

#include "commands.h"

#ifdef LINKINIT_HAVE_EMU
#include "image.h"
#include "report.h"
#include "scenario.h"
#endif

namespace tool {

#ifdef LINKINIT_HAVE_EMU

namespace {

// After the shared statuses of commands.h.
constexpr int kExitOverBudget = 6;

const char* verdict(bool ok) { return ok ? "ok" : "OVER BUDGET"; }

}  // namespace

void add_image_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand(
      "image", "Report the firmware image's size, stack and instruction figures against their budgets "
               "(exit status 6 when one is exceeded)");
  auto platform = std::make_shared<std::string>();
  auto bin = std::make_shared<std::string>();
  cmd->add_option("platform", *platform, "Scenario of the call to measure (default: the default platform)");
  cmd->add_option("--image", *bin, "The image's .bin, with .syms, .elf and the -fstack-usage files beside it");
  cmd->callback([&run, platform, bin] {
    run = [platform, bin]() -> int {
      const std::string bin_path = bin->empty() ? emu::default_image_path() : *bin;
      const std::string scenario_path = platform->empty() ? emu::default_platform_path() : *platform;
      std::shared_ptr<const emu::Image> img;
      if (bin->empty()) {
        std::string why;
        img = emu::default_image(&why);
        if (!img) throw std::runtime_error(why);
      } else {
        img = std::make_shared<const emu::Image>(emu::Image::load(bin_path, emu::syms_path_for(bin_path)));
      }
      const sim::Scenario s = sim::load_scenario_file(scenario_path);
      const emu::ImageFigures f = emu::measure_image(img, s);

      const bool size_ok = f.code_budget == 0 || f.code + f.rodata <= f.code_budget;
      const bool stack_ok = f.stack.ok && f.stack.bytes <= emu::kStackBudget && f.call.stack_bytes <= emu::kStackBudget;
      const bool call_ok = f.call.stop == sim::Stop::kRet || f.call.stop == sim::Stop::kHlt || f.call.stop == sim::Stop::kSpin;
      const double per_access = f.call.accesses ? double(f.call.instructions) / double(f.call.accesses) : 0.0;
      const bool rate_ok = call_ok && per_access <= double(emu::kInstructionsPerAccessBudget);
      char line[200];
      std::printf("image               %s\n", f.bin.c_str());
      std::printf("flash               %u bytes at 0x%08x\n", f.flash_size, f.flash_base);
      std::snprintf(line, sizeof line, "%u bytes (%u code, %u read-only data) of %u", f.code + f.rodata, f.code,
                    f.rodata, f.code_budget);
      std::printf("code and data       %-44s %s\n", line, verdict(size_ok));
      std::snprintf(line, sizeof line, "%u bytes", f.writable);
      std::printf("writable            %-44s %s\n", line, verdict(f.writable == 0));
      std::snprintf(line, sizeof line, "%zu instructions", f.fpu_simd.size());
      std::printf("x87/MMX/SSE         %-44s %s\n", line, verdict(f.fpu_simd.empty()));
      std::snprintf(line, sizeof line, "%u bytes of %u", f.stack.bytes, emu::kStackBudget);
      std::printf("stack, static       %-44s %s\n", line, verdict(f.stack.ok && f.stack.bytes <= emu::kStackBudget));
      std::string chain;
      for (const std::string& fn : f.stack.path) chain += (chain.empty() ? "" : " -> ") + fn;
      std::printf("  deepest chain     %s\n", chain.c_str());
      for (const std::string& e : f.stack.errors) std::printf("  error             %s\n", e.c_str());
      std::printf("call                %s: %s%s%s\n", scenario_path.c_str(), sim::stop_name(f.call.stop),
                  f.call.fault.empty() ? "" : ": ", f.call.fault.c_str());
      std::snprintf(line, sizeof line, "%u bytes of %u", f.call.stack_bytes, emu::kStackBudget);
      std::printf("stack, measured     %-44s %s\n", line, verdict(f.call.stack_bytes <= emu::kStackBudget));
      std::printf("instructions        %llu per call, %llu hardware accesses\n",
                  static_cast<unsigned long long>(f.call.instructions), static_cast<unsigned long long>(f.call.accesses));
      std::snprintf(line, sizeof line, "%.1f of %llu", per_access,
                    static_cast<unsigned long long>(emu::kInstructionsPerAccessBudget));
      std::printf("  per access        %-44s %s\n", line, verdict(rate_ok));
      std::fflush(stdout);
      const bool ok = size_ok && f.writable == 0 && f.fpu_simd.empty() && stack_ok && rate_ok;
      return ok ? kExitOk : kExitOverBudget;
    };
  });
}

#else

void add_image_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand("image", "Report the firmware image's figures (not in this build)");
  cmd->callback([&run] {
    run = []() -> int { throw std::runtime_error("this build has no firmware image and no emulated route"); };
  });
}

#endif

}  // namespace tool
