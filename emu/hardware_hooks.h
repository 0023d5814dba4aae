// The hooks that serve a run of the image from the machine: the
// configuration window and the local APIC page, port output and input,
// processor identification, the model-specific registers and the endless
// loop, the guards of the block's pages, invalid accesses, and the count of
// executed instructions, by translated block or by instruction.
//
// A live run forwards every event to the machine and records what the
// machine answered; a replay feeds those answers back without touching the
// machine, with a per-instruction hook, to find the exact instruction at
// which a failed live run stopped. The callbacks never throw: an exception
// cannot unwind through the emulator.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emu/console.h"
#include "emu/coverage.h"
#include "emu/debug_hooks.h"
#include "emu/emulated.h"
#include "emu/memory_map.h"

namespace emu {

// An access the emulator refused (unmapped, protected, or in the block's
// pages outside the block), at the instruction that made it.
struct BadAccess {
  bool seen = false;
  uc_mem_type type = UC_MEM_READ;  // UC_MEM_READ or UC_MEM_WRITE: outside the block
  uint64_t addr = 0;
  int size = 0;
  int64_t value = 0;
  uint32_t pc = 0;
};

class HardwareHooks {
 public:
  HardwareHooks(const Image& image, const Options& options, DebugHooks& debug, ImageProfile& profile);
  HardwareHooks(const HardwareHooks&) = delete;
  HardwareHooks& operator=(const HardwareHooks&) = delete;

  // Hooks the image's hardware accesses on p, and its instructions one by
  // one (stepping) or a translated block at a time.
  void install(Processor& p, bool stepping);
  // What a processor hooks onto the block's pages and the I/O ranges.
  MapHooks map_hooks();

  // Before a run of the block at `block` on p: a live run starts a new
  // record of the machine's answers, a replay feeds back the last one.
  void begin_run(Processor& p, sim::Machine& m, Span block, bool replay);

  // How the run ended.
  uint64_t instructions() const { return insns_; }
  bool limit_hit() const { return limit_hit_; }
  const BadAccess& bad() const { return bad_; }
  // Where a replay stopped: at the event at which the live run's machine
  // stopped, past its last answer, or at the instruction limit; 0 otherwise.
  uint32_t stop_pc() const { return stop_pc_; }
  // The last instruction that started a block or, stepping, the last one.
  uint32_t last_pc() const { return last_pc_; }
  // The instruction that was running when the run was told to stop.
  uint32_t halt_pc() const { return halt_pc_; }

  const Uart& uart() const { return uart_; }

 private:
  // The bytes of an access not aligned to its own size, which reaches the
  // I/O callbacks split into aligned pieces after the guard saw it whole.
  struct Whole {
    bool active = false;
    uint64_t addr = 0;
    unsigned size = 0;
    uint32_t value = 0;
  };
  // The pieces still to come of an access to the block's pages that the
  // emulator splits, all inside [begin, end).
  struct Split {
    uint64_t begin = 0, end = 0;
    unsigned pieces = 0;
  };

  void halt();
  bool begin_event();
  void end_event();
  uint32_t take_input();
  void over_limit();
  template <class R, class Body>
  R guarded(R fallback, Body&& body) noexcept;
  void callback_failed(const char* what) noexcept;
  uint32_t piece_of_whole(uint64_t addr, unsigned size) const;
  uint32_t machine_load(uint64_t addr, unsigned size);
  void machine_store(uint64_t addr, unsigned size, uint64_t value);
  bool console_access(uint32_t port);

  static uint64_t mmio_read(uc_engine*, uint64_t off, unsigned size, void* ud);
  static void mmio_write(uc_engine*, uint64_t off, unsigned size, uint64_t value, void* ud);
  static bool on_io_guard(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t value, void* ud);
  static bool on_block_guard(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t value, void* ud);
  static bool on_bad(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t value, void* ud);
  static void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* ud);
  static uint32_t on_in(uc_engine*, uint32_t port, int size, void* ud);
  static int on_cpuid(uc_engine*, void* ud);
  static void on_special(uc_engine*, uint64_t addr, uint32_t, void* ud);
  static void on_block(uc_engine* uc, uint64_t addr, uint32_t, void* ud);
  static void on_insn(uc_engine*, uint64_t addr, uint32_t, void* ud);

  const Image& img_;
  const Options& opt_;
  DebugHooks& debug_;
  ImageProfile& profile_;
  Uart uart_;
  std::vector<uint16_t> block_icount_;                  // by offset in the flash; 0 until first seen
  std::vector<std::pair<uint32_t, bool>> console_pcs_;  // by instruction: inside the image's console code

  // The run in progress.
  Processor* cpu_ = nullptr;
  sim::Machine* m_ = nullptr;
  Span block_{0, 0};
  bool replay_ = false;
  bool stopping_ = false;
  std::vector<uint32_t> inputs_;  // the machine's answers in the live run
  size_t next_input_ = 0;
  uint64_t access_index_ = 0;
  uint64_t stop_access_ = ~uint64_t(0);  // the event during which the machine stopped
  uint64_t insns_ = 0;
  bool limit_hit_ = false;
  uint32_t last_pc_ = 0;
  uint32_t stop_pc_ = 0;
  uint32_t halt_pc_ = 0;
  BadAccess bad_;
  Whole whole_;
  Split split_;
};

}  // namespace emu
