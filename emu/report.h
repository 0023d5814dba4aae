// What the firmware image costs: flash, writable memory, stack and
// instructions, against the budgets the module is held to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emu/image.h"
#include "sim/input/scenario.h"

namespace emu {

constexpr uint32_t kStackBudget = 1024;  // the sweep table included
// The targets of the release image: its code and read-only data, and the
// instructions it executes per hardware access on a complete call. The
// linker's CODE_BUDGET is the ceiling the link itself refuses to pass.
constexpr uint32_t kCodeTarget = 16 * 1024;
constexpr uint64_t kInstructionsPerAccessBudget = 20;
// What the serial trace build may add to the release image's code and data.
constexpr uint32_t kConsoleBudget = 2048;

struct Section {
  std::string name;
  uint32_t addr = 0, size = 0;
  bool alloc = false, write = false, exec = false;
};

struct ElfFacts {
  uint32_t entry = 0;
  uint32_t code = 0;      // executable sections
  uint32_t rodata = 0;    // other allocated read-only sections, less the flash padding
  uint32_t writable = 0;  // allocated writable sections
  std::vector<Section> sections;
};
// Throws std::runtime_error naming the file.
ElfFacts read_elf(const std::string& path);

// Disassembly lines that use the x87, MMX or SSE units (none belong in an
// image that runs before the caller has set those units up).
std::vector<std::string> fpu_simd_instructions(const std::string& elf);

struct StaticStack {
  bool ok = false;  // no recursion, indirect call or frame it cannot follow
  uint32_t bytes = 0;
  std::vector<std::string> path;    // the deepest chain of calls, demangled
  std::vector<std::string> errors;  // as the tool prints them
};
// The worst case below entry's return address, from the image's code and its
// -fstack-usage files: those its .su-list names, or every one beside an image
// built without a list.
StaticStack static_stack(const std::string& elf, const std::string& entry);
// The -fstack-usage files static_stack counts for the image: empty when
// the image was copied without them.
std::vector<std::string> stack_usage_files(const std::string& elf);

struct CallFigures {
  unsigned number = 0;    // in the boot, from 1
  uint8_t exit_code = 0;  // 0xEA for a complete call
  sim::Stop stop = sim::Stop::kNone;
  std::string fault;
  uint64_t instructions = 0;  // exact
  uint64_t accesses = 0;      // hardware events the machine saw
  uint32_t stack_bytes = 0;   // painted
};

struct ImageFigures {
  std::string bin;
  uint32_t flash_base = 0, flash_size = 0;
  uint32_t code = 0, rodata = 0, writable = 0;
  uint32_t code_budget = 0;  // CODE_BUDGET of the linker script
  std::vector<std::string> fpu_simd;
  StaticStack stack;
  std::string boot;                // how the boot of the platform ended
  std::vector<CallFigures> calls;  // every call of it, counted exactly
  // Executed instructions by function over the whole boot, most first.
  std::vector<std::pair<std::string, uint64_t>> by_function;
  // The last complete call (exit code 0xEA), or the last call when none completed.
  const CallFigures* measured() const;
};

// Everything `linkinit image` reports, for the image and the boot of the
// given platform (the caller's calls with their resets in between). Throws
// std::runtime_error when a file is missing.
ImageFigures measure_image(std::shared_ptr<const Image> image, const sim::Scenario& platform);

// A word for the shell, and a command's standard output with its exit
// status in *status (-1 when it did not exit).
std::string quote(const std::string& s);
std::string run(const std::string& command, int* status);

// The .elf that goes with an image's .bin.
std::string elf_path_for(const std::string& bin_path);
// The default platform of the examples; while it does not exist, the
// register-file example of two sockets and two hubs.
std::string default_platform_path();

}  // namespace emu
