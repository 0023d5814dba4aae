#include "emu/emulated.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "emu/coverage.h"
#include "emu/debug_hooks.h"
#include "emu/hardware_hooks.h"
#include "emu/memory_map.h"
#include "sim/base/hex.h"
#include "sim/engine/layout.h"

namespace emu {

namespace {

constexpr uint8_t kPaint = 0xA5;
// Room above the return address and the argument, so that a stray read just
// above the caller's frame stays inside the stack.
constexpr uint32_t kFrameTop = 16;
constexpr uint8_t kOpHlt = 0xF4;

// How many bytes from the bottom of the stack, below `top`, still hold the
// paint: the call wrote none of them.
size_t paint_left(const std::vector<uint8_t>& stack, size_t top) {
  constexpr uint64_t kPaintWord = 0x0101010101010101ull * kPaint;
  size_t n = 0;
  for (uint64_t w = 0; n + sizeof w <= top; n += sizeof w) {
    std::memcpy(&w, &stack[n], sizeof w);
    if (w != kPaintWord) break;
  }
  while (n < top && stack[n] == kPaint) ++n;
  return n;
}

}  // namespace

// The parts: the memory map (memory_map.h), the hooks that serve the
// machine's hardware (hardware_hooks.h), the debugger's (debug_hooks.h) and
// the coverage counts (coverage.h), over two processors.
//
// The route keeps one processor counting by translated block and one that
// runs a hook before every instruction, because this emulator instruments a
// block once, when it translates it: a hook added or removed later reaches
// only blocks translated after it, and dropping the translations to make it
// reach the others leaves their code in the translation buffer. Calls that
// switched one processor between the two ways, again and again, filled that
// buffer, and the emulator crashed where it ran out. Each processor here
// translates the image once and keeps it.
struct EmulatedRoute::Engine {
  std::shared_ptr<const Image> img;
  Options opt;
  CallStats stats;
  uint32_t sentinel = 0;  // return address of the call: padding in flash
  Ram ram;
  MachineMap map;  // of the call in progress
  ImageProfile profile;
  DebugHooks debug;
  HardwareHooks hw;
  Processor by_block;
  std::unique_ptr<Processor> by_insn;  // made on the first call that needs it
  Processor* cpu = &by_block;          // the one running, or that ran last

  Engine(std::shared_ptr<const Image> image, Options o)
      : img(std::move(image)),
        opt(o),
        profile(*img),
        debug(*img, ram),
        hw(*img, opt, debug, profile),
        by_block(*img, ram) {
    // The call returns into the padding at the end of flash, where emulation stops.
    const Image& im = *img;
    sentinel = im.base() + im.size() - 4;
    for (uint64_t a = sentinel; a < uint64_t(im.base()) + im.size(); ++a)
      if (im.at(uint32_t(a)) != 0xFF) throw std::runtime_error(im.bin_path() + ": the end of the flash is not padding");
    hw.install(by_block, false);
    by_block.save_reset_state();
  }

  // The processor that runs a hook before every instruction.
  Processor& stepping_cpu() {
    if (!by_insn) {
      auto p = std::make_unique<Processor>(*img, ram);
      hw.install(*p, true);
      p->save_reset_state();
      by_insn = std::move(p);
    }
    return *by_insn;
  }

  // Maps the machine's block pages and I/O ranges into p. Empty on success,
  // otherwise why the layout is refused.
  std::string lay_out(Processor& p, const sim::Machine& mach, uint32_t block_phys, size_t block_size) {
    if (std::string why = plan_map(*img, mach.ecam_base(), mach.apic_id_address(), block_phys, block_size, map);
        !why.empty())
      return why;
    return p.lay_out(map, hw.map_hooks());
  }

  // One run on the processor c, laid out for the machine.
  uc_err run(Processor& c, sim::Machine& mach, uint32_t block_phys, const std::vector<uint8_t>& block, bool replay) {
    cpu = &c;
    hw.begin_run(c, mach, map.block, replay);
    debug.begin_run(c, mach, replay);
    if (opt.profile) profile.begin_call();

    c.reset();
    std::fill(ram.block.begin(), ram.block.end(), 0);
    std::copy(block.begin(), block.end(), ram.block.begin() + (block_phys - ram.block_base));
    std::vector<uint8_t>& stack = ram.stack;
    const uint32_t esp = sim::kStackBase + sim::kStackSize - kFrameTop;
    const uint32_t frame[2] = {sentinel, block_phys};  // cdecl: return address, then the argument
    std::fill(stack.begin(), stack.end(), kPaint);
    std::copy_n(reinterpret_cast<const uint8_t*>(frame), sizeof frame, stack.begin() + (esp - sim::kStackBase));
    std::fill(stack.begin() + (esp - sim::kStackBase) + sizeof frame, stack.end(), 0);
    c.set_reg(UC_X86_REG_ESP, esp);

    const uc_err err = uc_emu_start(c.uc(), img->entry(), sentinel, 0, 0);

    const size_t low = paint_left(stack, esp - sim::kStackBase);
    stats.stack_bytes = uint32_t(esp - (sim::kStackBase + low));
    stats.instructions = hw.instructions();
    stats.exact = &c != &by_block;
    return err;
  }

  bool fetch_failed() const {
    const BadAccess& bad = hw.bad();
    return bad.seen && (bad.type == UC_MEM_FETCH_UNMAPPED || bad.type == UC_MEM_FETCH_PROT);
  }
  // Where a failed call stopped: the address a fetch went to, or the
  // instruction it failed at.
  uint32_t fault_at() const { return fetch_failed() ? uint32_t(hw.bad().addr) : stats.fault_pc; }

  std::string bad_access_text() const {
    const BadAccess& bad = hw.bad();
    const std::string width = std::to_string(8 * bad.size) + "-bit ";
    const std::string at = sim::hex0x(uint32_t(bad.addr), 8);
    switch (bad.type) {
      case UC_MEM_READ_UNMAPPED:
      case UC_MEM_READ_PROT:
        return width + "read of " + at + ", where nothing is mapped";
      case UC_MEM_WRITE_UNMAPPED:
        return width + "write of " + sim::hex0x(uint32_t(bad.value), 8) + " to " + at + ", where nothing is mapped";
      case UC_MEM_WRITE_PROT:
        return width + "write of " + sim::hex0x(uint32_t(bad.value), 8) + " to " + at +
               (img->contains(bad.addr) ? ", in the flash" : ", which is read-only");
      case UC_MEM_FETCH_UNMAPPED:
      case UC_MEM_FETCH_PROT:
        return "instruction fetch from " + at + ", outside the flash";
      case UC_MEM_READ:
        return width + "read of " + at + ", outside the HostBlock" + block_text();
      case UC_MEM_WRITE:
        return width + "write of " + sim::hex0x(uint32_t(bad.value), 8) + " to " + at + ", outside the HostBlock" +
               block_text();
      default:
        return "access to " + at;
    }
  }

  std::string block_text() const {
    return " (" + sim::hex0x(uint32_t(map.block.begin), 8) + ".." + sim::hex0x(uint32_t(map.block.end - 1), 8) + ")";
  }

  sim::CallResult call(sim::Machine& mach, uint32_t block_phys, std::vector<uint8_t> block) {
    stats = {};
    mach.begin_call();
    sim::CallResult r;
    r.stop = sim::Stop::kFault;
    Processor& c = opt.exact_count || opt.profile || debug.attached() ? stepping_cpu() : by_block;
    if (std::string why = lay_out(c, mach, block_phys, block.size()); !why.empty()) {
      mach.fault("the emulated machine cannot be laid out: " + why);
    } else {
      finish_live(run(c, mach, block_phys, block, false), mach, block_phys, block, r);
      if (debug.attached()) debug.call_ended(r, r.stop == sim::Stop::kSpin ? hw.stop_pc() : fault_at());
    }
    r.fault = r.fault.empty() ? mach.fault_reason() : r.fault;
    r.trace = mach.take_events();
    r.ports = mach.port_writes();
    r.tail = mach.tail();
    r.accesses = mach.accesses();
    r.block = std::move(block);
    return r;
  }

  // Classifies how the live run ended; a failure is replayed to name the
  // instruction.
  void finish_live(uc_err err, sim::Machine& mach, uint32_t block_phys, std::vector<uint8_t>& block,
                   sim::CallResult& r) {
    const uint32_t eip = cpu->reg(UC_X86_REG_EIP);
    const BadAccess& bad = hw.bad();
    std::string what;
    bool limit = false;
    if (mach.stopped()) {
      if (mach.stop() == sim::Stop::kSpin) {
        r.stop = sim::Stop::kSpin;
      } else {
        what = mach.fault_reason();
        limit = mach.stop() == sim::Stop::kLimit;
      }
    } else if (hw.limit_hit()) {
      what = "more than " + std::to_string(opt.instruction_limit) + " instructions in one call";
      limit = true;
    } else if (err != UC_ERR_OK || bad.seen) {
      what = bad.seen ? bad_access_text() : std::string(uc_strerror(err));
    } else if (eip == sentinel) {
      mach.end(sim::Stop::kRet);
      r.stop = sim::Stop::kRet;
    } else if (img->contains(uint64_t(eip) - 1) && img->at(eip - 1) == kOpHlt) {
      mach.end(sim::Stop::kHlt);
      r.stop = sim::Stop::kHlt;
    } else {
      what = "emulation stopped unexpectedly";
    }

    // The block as the image left it, also after a failure (the replay
    // below writes its bytes again).
    const auto from = ram.block.begin() + (block_phys - ram.block_base);
    std::copy(from, from + block.size(), block.begin());
    if (what.empty()) return;
    const CallStats live = stats;
    std::string why;
    uint32_t pc = failed_instruction(mach, err, eip, block_phys, block, why);
    r.stop = limit ? sim::Stop::kLimit : sim::Stop::kFault;
    if (!why.empty()) {
      r.fault = what + " (the instruction is unknown: the replay cannot be laid out: " + why + ")";
      mach.fault(r.fault);
      return;
    }
    if (pc == 0) pc = eip;
    r.fault =
        what + (fetch_failed() ? ", reached from the instruction at " : ", at the instruction at ") + img->describe(pc);
    mach.fault(r.fault);
    stats = live;
    stats.fault_pc = pc;
  }

  // The instruction at which a failed live run stopped, found by a replay
  // on the stepping processor; 0 when the replay does not tell, and why is
  // set when it cannot be laid out.
  uint32_t failed_instruction(sim::Machine& mach, uc_err err, uint32_t eip, uint32_t block_phys,
                              const std::vector<uint8_t>& block, std::string& why) {
    const BadAccess& bad = hw.bad();  // the replay's, once it ran
    // A debugger may have changed registers or memory: a replay would not
    // follow the run, but every instruction of it was hooked.
    if (debug.attached()) return bad.seen ? bad.pc : hw.halt_pc();
    const bool unicorn_error = !mach.stopped() && !hw.limit_hit() && err != UC_ERR_OK;
    Processor& stepping = stepping_cpu();
    why = stepping.lay_out(map, hw.map_hooks());
    if (!why.empty()) return 0;
    run(stepping, mach, block_phys, block, true);
    if (unicorn_error) return bad.seen ? bad.pc : (hw.last_pc() ? hw.last_pc() : eip);
    return hw.stop_pc();
  }
};

EmulatedRoute::EmulatedRoute(std::shared_ptr<const Image> image, Options options) {
  if (!image) throw std::runtime_error("emulator: no firmware image");
  if (suite_coverage_dir()) options.profile = true;
  engine_ = std::make_unique<Engine>(std::move(image), options);
}

EmulatedRoute::~EmulatedRoute() = default;

sim::CallResult EmulatedRoute::call(sim::Machine& m, uint32_t block_phys, std::vector<uint8_t> block) {
  return engine_->call(m, block_phys, std::move(block));
}

const CallStats& EmulatedRoute::last_call() const { return engine_->stats; }
const std::string& EmulatedRoute::console() const { return engine_->hw.uart().text(); }
void EmulatedRoute::attach_debugger(std::shared_ptr<GdbStub> stub) { engine_->debug.attach(std::move(stub)); }
Options& EmulatedRoute::options() { return engine_->opt; }
const std::vector<uint64_t>& EmulatedRoute::profile() const { return engine_->profile.counts(); }
const Image& EmulatedRoute::image() const { return *engine_->img; }

}  // namespace emu
