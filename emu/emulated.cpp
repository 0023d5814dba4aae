#include "emu/emulated.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "emu/console.h"
#include "emu/coverage.h"
#include "emu/gdb_stub.h"
#include "sim/base/hex.h"
#include "sim/engine/layout.h"

namespace emu {

namespace {

constexpr uint64_t kFourGiB = uint64_t(1) << 32;
constexpr uint64_t kPage = 0x1000;
constexpr uint8_t kPaint = 0xA5;
constexpr uint64_t kNoAccess = ~uint64_t(0);
// Room above the return address and the argument, so that a stray read just
// above the caller's frame stays inside the stack.
constexpr uint32_t kFrameTop = 16;

constexpr uint8_t kOpTwoByte = 0x0F, kOpRdmsr = 0x32, kOpWrmsr = 0x30;  // 0F 32, 0F 30
constexpr uint8_t kOpJmpShort = 0xEB, kJmpSelf = 0xFE;                  // EB FE: jmp .
constexpr uint8_t kOpHlt = 0xF4;

uint64_t page_floor(uint64_t a) { return a & ~(kPage - 1); }

uint64_t page_ceil(uint64_t a) { return (a + kPage - 1) & ~(kPage - 1); }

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

uint32_t ones(unsigned size) { return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

// Little-endian bytes of the stack and of the HostBlock's pages, which the
// route keeps itself (see the memory map below).
uint64_t load_le(const uint8_t* p, unsigned size) {
  switch (size) {
    case 1:
      return *p;
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

void store_le(uint8_t* p, unsigned size, uint64_t v) {
  switch (size) {
    case 1:
      *p = uint8_t(v);
      break;
    case 2: {
      const auto x = uint16_t(v);
      std::memcpy(p, &x, 2);
      break;
    }
    case 4: {
      const auto x = uint32_t(v);
      std::memcpy(p, &x, 4);
      break;
    }
    default:
      std::memcpy(p, &v, 8);
  }
}

struct Span {
  uint64_t begin, end;  // [begin, end)
  bool operator==(const Span&) const = default;
};

// The parts of s outside cut, appended to out.
void subtract(Span s, Span cut, std::vector<Span>& out) {
  if (cut.end <= s.begin || cut.begin >= s.end) {
    out.push_back(s);
    return;
  }
  if (s.begin < cut.begin) out.push_back({s.begin, cut.begin});
  if (cut.end < s.end) out.push_back({cut.end, s.end});
}

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("emulator: ") + what + ": " + uc_strerror(err));
}

}  // namespace

// The memory map. A memory-access hook would send every load and store of
// the image through a helper, and in this emulator a store to writable RAM
// costs several times an I/O callback (each one checks its page for
// translated code). So the stack is RAM the emulator sees as read-only:
// loads read it directly, and each store reaches a hook that makes it. The
// HostBlock's pages are I/O served from this process, since reads outside
// the block must fault too. The configuration window, the local APIC page
// and the block's pages are protected against access, so that each access
// reaches a guard hook whole, before the emulator splits one that is not
// aligned to its size into aligned pieces (a load into two of the same
// size, a store into bytes): the guards see what the image did, the I/O
// callbacks only pieces.
struct EmulatedRoute::Engine : DebugTarget {
  // One memory-mapped I/O range (a piece of the configuration window, or the
  // local APIC page); its callbacks get offsets from span.begin.
  struct Mmio {
    Engine* engine;
    Span span;
    uc_hook guard = 0;
  };
  // The pieces still to come of an access to the HostBlock's pages that the
  // emulator splits, all inside [begin, end).
  struct Split {
    uint64_t begin = 0, end = 0;
    unsigned pieces = 0;
  };
  struct BadAccess {
    bool seen = false;
    uc_mem_type type = UC_MEM_READ;
    uint64_t addr = 0;
    int size = 0;
    int64_t value = 0;
    uint32_t pc = 0;
  };

  // One processor with the memory map: the image, the stack, and the
  // block's pages and I/O ranges of the machine it last ran for. The route
  // keeps two, one counting by translated block and one that runs a hook
  // before every instruction, because this emulator instruments a block
  // once, when it translates it: a hook added or removed later reaches only
  // blocks translated after it, and dropping the translations to make it
  // reach the others leaves their code in the translation buffer. Calls
  // that switched one processor between the two ways, again and again,
  // filled that buffer, and the emulator crashed where it ran out. Each
  // processor here translates the image once and keeps it.
  struct Cpu {
    uc_engine* uc = nullptr;
    uc_context* fresh = nullptr;
    bool stepping = false;          // the per-instruction hook, or the block hook
    std::vector<Span> block_pages;  // mapped for the current block, [begin, end)
    uc_hook block_guard = 0;        // sees every access to the block's pages whole
    std::vector<std::unique_ptr<Mmio>> mmio;

    Cpu() = default;
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;
    ~Cpu() {
      if (fresh) uc_context_free(fresh);
      if (uc) uc_close(uc);
    }
  };

  Cpu by_block;
  std::unique_ptr<Cpu> by_insn;  // made on the first call that needs it
  Cpu* cpu = &by_block;          // the one running, or that ran last
  std::shared_ptr<const Image> img;
  Options opt;
  CallStats stats;
  uint32_t sentinel = 0;  // return address of the call: padding in flash

  Span block_span{0, 0};  // the block itself, within the block's pages
  Split split;
  // The bytes of the stack and of the block's pages, filled and read back
  // here directly.
  std::vector<uint8_t> stack_mem = std::vector<uint8_t>(sim::kStackSize);
  std::vector<uint8_t> block_mem;

  // The run in progress. A live run forwards every event to the machine and
  // records what the machine answered; a replay feeds those answers back
  // without touching the machine, with a per-instruction hook, to find the
  // exact instruction at which a failed live run stopped.
  sim::Machine* m = nullptr;
  bool replay = false;
  bool stopping = false;
  std::vector<uint32_t> inputs;
  size_t next_input = 0;
  uint64_t access_index = 0;
  uint64_t stop_access = kNoAccess;  // the event during which the machine stopped
  uint64_t insns = 0;
  bool limit_hit = false;
  uint32_t last_pc = 0;
  uint32_t stop_pc = 0;
  uint32_t halt_pc = 0;  // the instruction that was running when the run was told to stop
  BadAccess bad;
  std::vector<uint16_t> block_icount;  // by offset in the flash; 0 until first seen
  std::vector<uint64_t> profile;
  Uart uart;
  std::shared_ptr<GdbStub> gdb;
  std::vector<std::pair<uint32_t, bool>> console_pcs;  // by instruction: inside the image's console code

  Engine(std::shared_ptr<const Image> image, Options o) : img(std::move(image)), opt(o) {
    block_icount.assign(img->size(), 0);
    set_up(by_block, false);
  }

  // The processor that runs before every instruction, made when first asked for.
  Cpu& stepping_cpu() {
    if (!by_insn) {
      auto c = std::make_unique<Cpu>();
      set_up(*c, true);
      by_insn = std::move(c);
    }
    return *by_insn;
  }

  uint32_t reg(int id) {
    uint32_t v = 0;
    uc_reg_read(cpu->uc, id, &v);
    return v;
  }
  void set_reg(int id, uint32_t v) { uc_reg_write(cpu->uc, id, &v); }

  void set_up(Cpu& c, bool stepping) {
    const Image& im = *img;
    check(uc_open(UC_ARCH_X86, UC_MODE_32, &c.uc), "open");
    c.stepping = stepping;
    uc_engine* uc = c.uc;
    uc_hook h;
    check(uc_mem_map(uc, im.base(), im.size(), UC_PROT_READ | UC_PROT_EXEC), "map the flash");
    check(uc_mem_write(uc, im.base(), im.bytes().data(), im.size()), "load the flash");
    const uint64_t stack_end = uint64_t(sim::kStackBase) + sim::kStackSize;
    check(uc_mem_map_ptr(uc, sim::kStackBase, sim::kStackSize, UC_PROT_READ | UC_PROT_WRITE, stack_mem.data()),
          "map the stack");
    check(uc_mem_protect(uc, sim::kStackBase, sim::kStackSize, UC_PROT_READ), "protect the stack");
    check(uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(on_stack_store), this, sim::kStackBase,
                      stack_end - 1),
          "hook stores to the stack");

    // The call returns into the padding at the end of flash, where emulation stops.
    sentinel = im.base() + im.size() - 4;
    for (uint64_t a = sentinel; a < uint64_t(im.base()) + im.size(); ++a)
      if (im.at(uint32_t(a)) != 0xFF) throw std::runtime_error(im.bin_path() + ": the end of the flash is not padding");

    check(uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), this, 1, 0, UC_X86_INS_OUT),
          "hook port output");
    check(uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), this, 1, 0, UC_X86_INS_IN),
          "hook port input");
    check(uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(on_cpuid), this, 1, 0, UC_X86_INS_CPUID),
          "hook processor identification");
    check(
        uc_hook_add(uc, &h, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_FETCH_PROT, reinterpret_cast<void*>(on_bad), this, 1, 0),
        "hook invalid accesses");
    check(uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(on_bad), this, im.base(),
                      uint64_t(im.base()) + im.size() - 1),
          "hook writes to the flash");
    // rdmsr, wrmsr and the endless loop have no instruction hook in this
    // emulator: hook their addresses. A hook only fires where an instruction
    // starts, so the same bytes inside another instruction or in data are inert.
    const auto& b = im.bytes();
    for (size_t i = 0; i + 1 < b.size(); ++i) {
      const bool msr = b[i] == kOpTwoByte && (b[i + 1] == kOpRdmsr || b[i + 1] == kOpWrmsr);
      const bool loop = b[i] == kOpJmpShort && b[i + 1] == kJmpSelf;
      if (!msr && !loop) continue;
      const uint64_t a = im.base() + i;
      check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_special), this, a, a), "hook an instruction");
    }
    // After the hooks above: one that moves EIP past its instruction ends the
    // instruction before this hook sees it, so rdmsr and wrmsr stay out of
    // the exact count, as the image's figures have always been counted.
    if (stepping)
      check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(on_insn), this, 1, 0), "hook every instruction");
    else
      check(uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0), "hook blocks");
    if (const uint32_t base = im.absolute("SERIAL_UART_BASE"); base != 0) uart = Uart(uint16_t(base));
    check(uc_context_alloc(uc, &c.fresh), "allocate a context");
    check(uc_context_save(uc, c.fresh), "save the reset state");
  }

  // --- the memory map of one machine ---------------------------------------

  // Maps the block's pages and the machine's I/O ranges into c, reusing what
  // is already in place. Empty on success, otherwise why the layout is refused.
  std::string lay_out(Cpu& c, const sim::Machine& mach, uint32_t block_phys, size_t block_size) {
    if (block_size == 0 || uint64_t(block_phys) + block_size > kFourGiB)
      return "the HostBlock at " + sim::hex0x(block_phys, 8) + " runs past 4 GiB";
    const std::vector<Span> want_block{{page_floor(block_phys), page_ceil(uint64_t(block_phys) + block_size)}};
    block_span = {block_phys, uint64_t(block_phys) + block_size};

    // The configuration window, wrapped at 4 GiB like the native decoder,
    // less the flash; then the local APIC page where the base register puts it.
    const uint64_t w_lo = page_floor(mach.ecam_base());
    const uint64_t w_hi = page_ceil(uint64_t(mach.ecam_base()) + sim::kConfigWindowSize);
    std::vector<Span> window =
        w_hi <= kFourGiB ? std::vector<Span>{{w_lo, w_hi}} : std::vector<Span>{{w_lo, kFourGiB}, {0, w_hi - kFourGiB}};
    std::vector<Span> want_mmio;
    for (const Span& s : window) subtract(s, {img->base(), uint64_t(img->base()) + img->size()}, want_mmio);
    const uint64_t apic = page_floor(mach.apic_id_address());
    bool apic_in_window = false;
    for (const Span& s : want_mmio) apic_in_window |= apic >= s.begin && apic < s.end;
    if (img->contains(apic)) return "the local APIC page at " + sim::hex0x(apic, 8) + " lies in the flash";
    if (!apic_in_window) want_mmio.push_back({apic, apic + kPage});

    block_mem.resize(want_block.front().end - want_block.front().begin);
    bool same = want_block == c.block_pages && want_mmio.size() == c.mmio.size();
    for (size_t i = 0; same && i < c.mmio.size(); ++i) same = c.mmio[i]->span == want_mmio[i];
    if (same) return {};

    uc_engine* uc = c.uc;
    for (const Span& s : c.block_pages) uc_mem_unmap(uc, s.begin, s.end - s.begin);
    if (!c.block_pages.empty()) uc_hook_del(uc, c.block_guard);
    c.block_pages.clear();
    for (const auto& r : c.mmio) {
      uc_hook_del(uc, r->guard);
      uc_mem_unmap(uc, r->span.begin, r->span.end - r->span.begin);
    }
    c.mmio.clear();

    for (const Span& s : want_block) {
      if (img->contains(s.begin) || img->contains(s.end - 1))
        return "the HostBlock at " + sim::hex0x(block_phys, 8) + " lies in the flash";
      if (uc_err err = uc_mmio_map(uc, s.begin, s.end - s.begin, plain_read, &block_mem, plain_write, &block_mem))
        return "cannot map the HostBlock at " + sim::hex0x(block_phys, 8) + ": " + uc_strerror(err);
      // Memory comes in pages; the bytes around the block are not the module's.
      if (std::string why = guard(uc, s, c.block_guard, reinterpret_cast<void*>(on_block_guard), this); !why.empty())
        return "cannot guard the HostBlock: " + why;
      c.block_pages.push_back(s);
    }
    for (const Span& s : want_mmio) {
      auto r = std::make_unique<Mmio>(Mmio{this, s});
      if (uc_err err = uc_mmio_map(uc, s.begin, s.end - s.begin, mmio_read, r.get(), mmio_write, r.get()))
        return "cannot map I/O at " + sim::hex0x(s.begin, 8) + ".." + sim::hex0x(s.end - 1, 8) + ": " +
               uc_strerror(err);
      if (std::string why = guard(uc, s, r->guard, reinterpret_cast<void*>(on_io_guard), r.get()); !why.empty())
        return "cannot guard I/O at " + sim::hex0x(s.begin, 8) + ": " + why;
      c.mmio.push_back(std::move(r));
    }
    return {};
  }

  // Protects the mapped range s against access and hooks the guard on it;
  // unmaps s and says why when either fails.
  static std::string guard(uc_engine* uc, Span s, uc_hook& hook, void* callback, void* user) {
    uc_err err = uc_mem_protect(uc, s.begin, s.end - s.begin, UC_PROT_NONE);
    if (err == UC_ERR_OK)
      err = uc_hook_add(uc, &hook, UC_HOOK_MEM_READ_PROT | UC_HOOK_MEM_WRITE_PROT, callback, user, s.begin, s.end - 1);
    if (err == UC_ERR_OK) return {};
    uc_mem_unmap(uc, s.begin, s.end - s.begin);
    return uc_strerror(err);
  }

  // --- one run ---------------------------------------------------------------

  // Asks the emulator to stop once per run: the request holds until the run ends.
  void halt() {
    if (stopping) return;
    halt_pc = last_pc;
    stopping = true;
    uc_emu_stop(cpu->uc);
  }

  // Every event bound for the machine passes here first, in program order,
  // in the live run and in its replay alike; false when it must not go on.
  bool begin_event() {
    if (stopping) return false;
    if (replay && access_index == stop_access) {
      stop_pc = last_pc;
      halt();
      return false;
    }
    ++access_index;
    return true;
  }
  // Live run: the machine faulted or ran out of accesses on this event.
  void end_event() {
    if (m->stopped() && stop_access == kNoAccess) {
      stop_access = access_index - 1;
      halt();
    }
  }
  uint32_t take_input() {
    if (next_input < inputs.size()) return inputs[next_input++];
    stop_pc = last_pc;  // the replay went further than the live run
    halt();
    return 0xFFFFFFFFu;
  }
  void over_limit() {
    if (limit_hit) return;
    limit_hit = true;
    stop_pc = last_pc;
    halt();
  }

  // One run on the processor c, laid out for the machine.
  uc_err run(Cpu& c, uint32_t block_phys, const std::vector<uint8_t>& block, bool as_replay) {
    cpu = &c;
    replay = as_replay;
    stopping = limit_hit = false;
    access_index = 0;
    next_input = 0;
    if (!replay) {
      inputs.clear();
      stop_access = kNoAccess;
      uart.clear();
    }
    insns = 0;
    last_pc = stop_pc = halt_pc = 0;
    bad = {};
    whole = {};
    split = {};
    if (opt.profile && profile.empty()) profile.assign(img->size(), 0);

    check(uc_context_restore(c.uc, c.fresh), "reset the processor");
    std::fill(block_mem.begin(), block_mem.end(), 0);
    std::copy(block.begin(), block.end(), block_mem.begin() + (block_phys - c.block_pages.front().begin));
    std::vector<uint8_t>& stack = stack_mem;
    const uint32_t esp = sim::kStackBase + sim::kStackSize - kFrameTop;
    const uint32_t frame[2] = {sentinel, block_phys};  // cdecl: return address, then the argument
    std::fill(stack.begin(), stack.end(), kPaint);
    std::copy_n(reinterpret_cast<const uint8_t*>(frame), sizeof frame, stack.begin() + (esp - sim::kStackBase));
    std::fill(stack.begin() + (esp - sim::kStackBase) + sizeof frame, stack.end(), 0);
    set_reg(UC_X86_REG_ESP, esp);

    const uc_err err = uc_emu_start(c.uc, img->entry(), sentinel, 0, 0);

    const size_t low = paint_left(stack, esp - sim::kStackBase);
    stats.stack_bytes = uint32_t(esp - (sim::kStackBase + low));
    stats.instructions = insns;
    stats.exact = c.stepping;
    return err;
  }

  std::string bad_access_text() const {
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
    return " (" + sim::hex0x(uint32_t(block_span.begin), 8) + ".." + sim::hex0x(uint32_t(block_span.end - 1), 8) + ")";
  }

  sim::CallResult call(sim::Machine& mach, uint32_t block_phys, std::vector<uint8_t> block) {
    m = &mach;
    stats = {};
    mach.begin_call();
    sim::CallResult r;
    r.stop = sim::Stop::kFault;
    Cpu& c = opt.exact_count || opt.profile || gdb ? stepping_cpu() : by_block;
    if (std::string why = lay_out(c, mach, block_phys, block.size()); !why.empty()) {
      mach.fault("the emulated machine cannot be laid out: " + why);
    } else {
      finish_live(run(c, block_phys, block, false), block_phys, block, r);
      if (gdb) debug_end(r);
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
  void finish_live(uc_err err, uint32_t block_phys, std::vector<uint8_t>& block, sim::CallResult& r) {
    sim::Machine& mach = *m;
    const uint32_t eip = reg(UC_X86_REG_EIP);
    std::string what;
    bool limit = false;
    if (mach.stopped()) {
      if (mach.stop() == sim::Stop::kSpin) {
        r.stop = sim::Stop::kSpin;
      } else {
        what = mach.fault_reason();
        limit = mach.stop() == sim::Stop::kLimit;
      }
    } else if (limit_hit) {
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
    const auto from = block_mem.begin() + (block_phys - cpu->block_pages.front().begin);
    std::copy(from, from + block.size(), block.begin());
    if (what.empty()) return;
    const CallStats live = stats;
    const bool unicorn_error = !mach.stopped() && !limit_hit && err != UC_ERR_OK;
    uint32_t pc = 0;
    if (gdb) {
      // A debugger may have changed registers or memory: a replay would not
      // follow the run, but every instruction of it was hooked.
      pc = bad.seen ? bad.pc : halt_pc;
    } else {
      Cpu& stepping = stepping_cpu();
      if (std::string why = lay_out(stepping, mach, block_phys, block.size()); !why.empty()) {
        r.fault = what + " (the instruction is unknown: the replay cannot be laid out: " + why + ")";
        r.stop = limit ? sim::Stop::kLimit : sim::Stop::kFault;
        mach.fault(r.fault);
        return;
      }
      run(stepping, block_phys, block, true);
      pc = stop_pc;
      if (unicorn_error) pc = bad.seen ? bad.pc : (last_pc ? last_pc : eip);
    }
    if (pc == 0) pc = eip;
    const bool fetch = bad.seen && (bad.type == UC_MEM_FETCH_UNMAPPED || bad.type == UC_MEM_FETCH_PROT);
    r.fault = what + (fetch ? ", reached from the instruction at " : ", at the instruction at ") + img->describe(pc);
    r.stop = limit ? sim::Stop::kLimit : sim::Stop::kFault;
    mach.fault(r.fault);
    stats = live;
    stats.fault_pc = pc;
  }

  // --- the debugger ----------------------------------------------------------

  // The debugger stops where a call that did not return ended: at the
  // instruction that faulted (at the address a fetch went to), or in the
  // fatal loop.
  void debug_end(const sim::CallResult& r) {
    using End = GdbStub::End;
    const bool fetch = bad.seen && (bad.type == UC_MEM_FETCH_UNMAPPED || bad.type == UC_MEM_FETCH_PROT);
    switch (r.stop) {
      case sim::Stop::kRet:
        gdb->call_ended(*this, End::kReturn, {});
        return;
      case sim::Stop::kSpin:
        set_reg(UC_X86_REG_EIP, stop_pc);
        gdb->call_ended(*this, End::kHalt, "the call ended in its fatal loop at " + img->describe(stop_pc));
        return;
      case sim::Stop::kHlt:
        gdb->call_ended(*this, End::kHalt, "the call halted before " + img->describe(reg(UC_X86_REG_EIP)));
        return;
      default:
        set_reg(UC_X86_REG_EIP, fetch ? uint32_t(bad.addr) : stats.fault_pc);
        gdb->call_ended(*this, r.stop == sim::Stop::kLimit ? End::kLimit : End::kFault, r.fault);
        return;
    }
  }

  void debug_stop(uint32_t pc) {
    if (gdb->at_instruction(*this, pc) == GdbStub::Verdict::kRun) return;
    m->fault("the debugger killed the call");
    if (stop_access == kNoAccess) stop_access = access_index;
    halt();
  }
  void debug_access(bool write, uint64_t addr, unsigned size, uint32_t value) {
    const uint32_t reg = uint32_t(addr - m->ecam_base());
    if (reg < sim::kConfigWindowSize) gdb->on_config_access(write, reg, size, value, addr, last_pc);
  }

  static constexpr int kGdbRegisters[kRegisters] = {UC_X86_REG_EAX, UC_X86_REG_ECX,    UC_X86_REG_EDX, UC_X86_REG_EBX,
                                                    UC_X86_REG_ESP, UC_X86_REG_EBP,    UC_X86_REG_ESI, UC_X86_REG_EDI,
                                                    UC_X86_REG_EIP, UC_X86_REG_EFLAGS, UC_X86_REG_CS,  UC_X86_REG_SS,
                                                    UC_X86_REG_DS,  UC_X86_REG_ES,     UC_X86_REG_FS,  UC_X86_REG_GS};
  uint32_t read_register(unsigned n) override { return n < kRegisters ? reg(kGdbRegisters[n]) : 0; }
  void write_register(unsigned n, uint32_t value) override {
    if (n < kRegisters) set_reg(kGdbRegisters[n], value);
  }
  // Memory the debugger may see without making an access of the call.
  bool plain_memory(uint32_t addr, uint32_t len, bool write) const {
    const uint64_t end = uint64_t(addr) + len;
    auto inside = [&](uint64_t b, uint64_t e) { return addr >= b && end <= e; };
    if (inside(sim::kStackBase, uint64_t(sim::kStackBase) + sim::kStackSize)) return true;
    for (const Span& sp : cpu->block_pages)
      if (inside(sp.begin, sp.end)) return true;
    return !write && inside(img->base(), kFourGiB);
  }
  // The stack's or the block pages' bytes at [addr, addr + len), null
  // elsewhere; the emulator would reach them through the guards.
  uint8_t* plain_bytes(uint32_t addr, uint32_t len) {
    const uint64_t end = uint64_t(addr) + len;
    if (addr >= sim::kStackBase && end <= uint64_t(sim::kStackBase) + sim::kStackSize)
      return stack_mem.data() + (addr - sim::kStackBase);
    const std::vector<Span>& pages = cpu->block_pages;
    if (!pages.empty() && addr >= pages.front().begin && end <= pages.front().end)
      return block_mem.data() + (addr - pages.front().begin);
    return nullptr;
  }
  bool read_memory(uint32_t addr, uint8_t* out, uint32_t len) override {
    if (!plain_memory(addr, len, false)) return false;
    if (const uint8_t* p = plain_bytes(addr, len)) {
      std::copy_n(p, len, out);
      return true;
    }
    return uc_mem_read(cpu->uc, addr, out, len) == UC_ERR_OK;
  }
  bool write_memory(uint32_t addr, const uint8_t* in, uint32_t len) override {
    if (!plain_memory(addr, len, true)) return false;
    uint8_t* p = plain_bytes(addr, len);
    if (p) std::copy_n(in, len, p);
    return p != nullptr;
  }
  std::string describe(uint32_t pc) override { return img->describe(pc); }

  // --- callbacks (never throw: an exception cannot unwind through the emulator)

  // Runs a callback's body; an exception from the machine (a chip model, an
  // allocation) ends the call as a fault of the machine instead.
  template <class R, class Body>
  R guarded(R fallback, Body&& body) noexcept {
    try {
      return body();
    } catch (const std::exception& x) {
      callback_failed(x.what());
    } catch (...) {
      callback_failed("an unknown exception");
    }
    return fallback;
  }
  void callback_failed(const char* what) noexcept {
    if (!replay) {
      try {
        m->fault(std::string("the machine failed during the call: ") + what);
      } catch (...) {
      }
      if (stop_access == kNoAccess) stop_access = access_index ? access_index - 1 : 0;
    }
    halt();
  }

  // An access that is not aligned to its own size reaches the I/O callbacks
  // split into aligned pieces; the guard sees it whole, first. Such an
  // access goes to the machine whole, as the native route makes it, and the
  // pieces are served from it.
  struct Whole {
    bool active = false;
    uint64_t addr = 0;
    unsigned size = 0;
    uint32_t value = 0;
  };
  Whole whole;

  // The bytes of the whole access that fall into the piece at addr.
  uint32_t piece_of_whole(uint64_t addr, unsigned size) const {
    uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
      const uint64_t a = addr + i;
      const uint32_t byte =
          a >= whole.addr && a < whole.addr + whole.size ? (whole.value >> (8 * (a - whole.addr))) & 0xFF : 0xFF;
      v |= byte << (8 * i);
    }
    return v;
  }

  static uint64_t mmio_read(uc_engine*, uint64_t off, unsigned size, void* ud) {
    auto* io = static_cast<Mmio*>(ud);
    Engine& e = *io->engine;
    return e.guarded(uint64_t(ones(size)), [&]() -> uint64_t {
      const uint64_t addr = io->span.begin + off;
      if (e.whole.active) return e.piece_of_whole(addr, size);
      if (!e.begin_event()) return ones(size);
      if (e.replay) return e.take_input();
      const uint32_t v = e.machine_load(addr, size);
      e.inputs.push_back(v);
      e.end_event();
      if (e.gdb) e.debug_access(false, addr, size, v);
      return v;
    });
  }

  static void mmio_write(uc_engine*, uint64_t off, unsigned size, uint64_t value, void* ud) {
    auto* io = static_cast<Mmio*>(ud);
    Engine& e = *io->engine;
    e.guarded(0, [&] {
      if (e.whole.active || !e.begin_event() || e.replay) return 0;
      e.machine_store(io->span.begin + off, size, value);
      e.end_event();
      if (e.gdb) e.debug_access(true, io->span.begin + off, size, uint32_t(value));
      return 0;
    });
  }

  // A store to the stack, made here (the emulator drops it): the bytes of
  // it inside the stack; the rest faults as the emulator goes on.
  static bool on_stack_store(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t value, void* ud) {
    Engine& e = *static_cast<Engine*>(ud);
    const uint64_t off = addr - sim::kStackBase;
    if (off + unsigned(size) <= sim::kStackSize) {
      store_le(e.stack_mem.data() + off, unsigned(size), uint64_t(value));
    } else {
      for (unsigned i = 0; off + i < sim::kStackSize; ++i) e.stack_mem[off + i] = uint8_t(uint64_t(value) >> (8 * i));
    }
    return true;
  }

  // The block's pages: plain bytes.
  static uint64_t plain_read(uc_engine*, uint64_t off, unsigned size, void* ud) {
    return load_le(static_cast<std::vector<uint8_t>*>(ud)->data() + off, size);
  }
  static void plain_write(uc_engine*, uint64_t off, unsigned size, uint64_t value, void* ud) {
    store_le(static_cast<std::vector<uint8_t>*>(ud)->data() + off, size, value);
  }

  static bool on_io_guard(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t value, void* ud) {
    Engine& e = *static_cast<Mmio*>(ud)->engine;
    e.guarded(0, [&] {
      e.whole.active = false;
      if (size <= 0 || addr % unsigned(size) == 0) return 0;
      e.whole = {true, addr, unsigned(size), 0xFFFFFFFFu};
      if (!e.begin_event()) return 0;
      if (type == UC_MEM_WRITE_PROT) {
        if (!e.replay) e.machine_store(addr, unsigned(size), uint64_t(value));
      } else {
        e.whole.value = e.replay ? e.take_input() : e.machine_load(addr, unsigned(size));
        if (!e.replay) e.inputs.push_back(e.whole.value);
      }
      if (!e.replay) e.end_event();
      return 0;
    });
    return true;  // the access goes on to the I/O callbacks
  }

  uint32_t machine_load(uint64_t addr, unsigned size) {
    if (size == 1 || size == 2 || size == 4) return m->load(uint32_t(addr), size);
    m->fault(std::to_string(8 * size) + "-bit read of " + sim::hex0x(addr, 8) + "; the platform has no such access");
    return ones(size);
  }
  void machine_store(uint64_t addr, unsigned size, uint64_t value) {
    if (size == 1 || size == 2 || size == 4)
      m->store(uint32_t(addr), size, uint32_t(value));
    else
      m->fault(std::to_string(8 * size) + "-bit write to " + sim::hex0x(addr, 8) + "; the platform has no such access");
  }

  // A port access of the debug image's console code to its UART: no event
  // of the module. The module's own accesses to those ports stay events.
  // The processor's EIP is not kept per instruction inside a translated
  // block, but the block runs from where it starts to a jump, a call or a
  // return, so the function it starts in is the one making the access.
  bool console_access(uint32_t port) {
    if (!uart.decodes(port)) return false;
    const uint32_t pc = last_pc;
    for (const auto& [at, inside] : console_pcs)
      if (at == pc) return inside;
    const bool inside = img->symbol_name(pc).rfind("linkinit::serial::", 0) == 0;
    console_pcs.emplace_back(pc, inside);
    return inside;
  }

  static void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* ud) {
    Engine& e = *static_cast<Engine*>(ud);
    e.guarded(0, [&] {
      if (e.console_access(port)) {
        if (!e.replay && !e.stopping) e.uart.write(port, uint8_t(value));
        return 0;
      }
      if (!e.begin_event() || e.replay) return 0;
      if (size == 1) {
        e.m->out8(uint16_t(port), uint8_t(value));
        if (e.gdb) e.gdb->on_port_write(uint16_t(port), uint8_t(value), e.last_pc);
      } else {
        e.m->fault(std::to_string(8 * size) + "-bit output to port " + sim::hex0x(port & 0xFFFF, 4) +
                   "; the platform has byte output only");
      }
      e.end_event();
      return 0;
    });
  }

  static uint32_t on_in(uc_engine*, uint32_t port, int size, void* ud) {
    Engine& e = *static_cast<Engine*>(ud);
    return e.guarded(ones(unsigned(size)), [&]() -> uint32_t {
      if (e.console_access(port)) return e.uart.read(port);
      if (!e.begin_event() || e.replay) return ones(unsigned(size));
      e.m->fault(std::to_string(8 * size) + "-bit input from port " + sim::hex0x(port & 0xFFFF, 4) +
                 "; the module has no port input");
      e.end_event();
      return ones(unsigned(size));
    });
  }

  static int on_cpuid(uc_engine*, void* ud) {
    Engine& e = *static_cast<Engine*>(ud);
    return e.guarded(1, [&]() -> int {
      const uint32_t leaf = e.reg(UC_X86_REG_EAX), sub = e.reg(UC_X86_REG_ECX);
      uint32_t r[4] = {0, 0, 0, 0};
      if (e.begin_event()) {
        if (e.replay) {
          for (uint32_t& x : r) x = e.take_input();
        } else {
          const auto a = e.m->cpuid(leaf, sub);
          for (int i = 0; i < 4; ++i) e.inputs.push_back(r[i] = a[i]);
          e.end_event();
        }
      }
      e.set_reg(UC_X86_REG_EAX, r[0]);
      e.set_reg(UC_X86_REG_EBX, r[1]);
      e.set_reg(UC_X86_REG_ECX, r[2]);
      e.set_reg(UC_X86_REG_EDX, r[3]);
      return 1;  // handled: skip the emulator's own answer
    });
  }

  static void on_special(uc_engine*, uint64_t addr, uint32_t, void* ud) {
    Engine& e = *static_cast<Engine*>(ud);
    e.guarded(0, [&] {
      e.last_pc = uint32_t(addr);  // this hook may run before the per-instruction one
      const uint8_t* p = &e.img->bytes()[addr - e.img->base()];
      if (p[0] == kOpJmpShort) {
        if (e.stopping) return 0;
        // The loop is reached (the per-instruction hook does not see it: the call ends here).
        if (e.opt.profile && !e.replay) ++e.profile[addr - e.img->base()];
        if (!e.replay) e.m->end(sim::Stop::kSpin);
        e.stop_pc = uint32_t(addr);
        e.halt();
        return 0;
      }
      const uint32_t msr = e.reg(UC_X86_REG_ECX);
      if (p[1] == kOpRdmsr) {
        uint32_t lo = 0, hi = 0;
        if (e.begin_event()) {
          if (e.replay) {
            lo = e.take_input();
            hi = e.take_input();
          } else {
            const uint64_t v = e.m->rdmsr(msr);
            e.inputs.push_back(lo = uint32_t(v));
            e.inputs.push_back(hi = uint32_t(v >> 32));
            e.end_event();
          }
        }
        e.set_reg(UC_X86_REG_EAX, lo);
        e.set_reg(UC_X86_REG_EDX, hi);
      } else if (e.begin_event() && !e.replay) {
        e.m->wrmsr(msr, (uint64_t(e.reg(UC_X86_REG_EDX)) << 32) | e.reg(UC_X86_REG_EAX));
        e.end_event();
      }
      e.set_reg(UC_X86_REG_EIP, uint32_t(addr + 2));  // past the instruction
      return 0;
    });
  }

  static void on_block(uc_engine* uc, uint64_t addr, uint32_t, void* ud) {
    Engine& e = *static_cast<Engine*>(ud);
    uint16_t& n = e.block_icount[addr - e.img->base()];  // blocks start in the flash only
    if (n == 0) {
      uc_tb tb{};
      uc_ctl_request_cache(uc, addr, &tb);
      n = tb.icount;
    }
    e.last_pc = uint32_t(addr);
    e.insns += n;
    if (e.insns > e.opt.instruction_limit) e.over_limit();
  }

  static void on_insn(uc_engine*, uint64_t addr, uint32_t, void* ud) {
    Engine& e = *static_cast<Engine*>(ud);
    e.last_pc = uint32_t(addr);
    if (e.gdb && !e.replay && !e.stopping) e.debug_stop(uint32_t(addr));
    if (e.opt.profile && !e.replay) ++e.profile[addr - e.img->base()];
    if (++e.insns > e.opt.instruction_limit) e.over_limit();
  }

  // An access to the block's pages that is not all inside the block faults
  // before anything else reaches the machine (the replay faults at the same
  // instruction, to name it). The pieces of an access inside it pass.
  static bool on_block_guard(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t value, void* ud) {
    Engine& e = *static_cast<Engine*>(ud);
    const uint64_t end = addr + uint64_t(size);
    if (e.split.pieces > 0 && addr >= e.split.begin && end <= e.split.end) {
      --e.split.pieces;
      return true;
    }
    e.split = {};
    const bool write = type == UC_MEM_WRITE_PROT;
    if (addr >= e.block_span.begin && end <= e.block_span.end) {
      if (const uint64_t below = addr & ~uint64_t(size - 1); below != addr)
        e.split = write ? Split{addr, end, unsigned(size)} : Split{below, below + 2 * uint64_t(size), 2};
      return true;
    }
    if (!e.bad.seen) e.bad = {true, write ? UC_MEM_WRITE : UC_MEM_READ, addr, size, value, e.last_pc};
    return false;
  }

  static bool on_bad(uc_engine*, uc_mem_type type, uint64_t addr, int size, int64_t value, void* ud) {
    Engine& e = *static_cast<Engine*>(ud);
    if (!e.bad.seen) e.bad = {true, type, addr, size, value, e.last_pc};
    return false;
  }
};

EmulatedRoute::EmulatedRoute(std::shared_ptr<const Image> image, Options options) {
  if (!image) throw std::runtime_error("emulator: no firmware image");
  if (suite_coverage_dir()) options.profile = true;
  engine_ = std::make_unique<Engine>(std::move(image), options);
}

EmulatedRoute::~EmulatedRoute() {
  // The build's release image only: test images and the debug build have code of their own.
  if (suite_coverage_dir() && !engine_->profile.empty() && engine_->img->bin_path() == default_image_path())
    write_suite_coverage(*engine_->img, engine_->profile);
}

sim::CallResult EmulatedRoute::call(sim::Machine& m, uint32_t block_phys, std::vector<uint8_t> block) {
  return engine_->call(m, block_phys, std::move(block));
}

const CallStats& EmulatedRoute::last_call() const { return engine_->stats; }
const std::string& EmulatedRoute::console() const { return engine_->uart.text(); }
void EmulatedRoute::attach_debugger(std::shared_ptr<GdbStub> stub) {
  if (stub) stub->set_describer(engine_.get());
  engine_->gdb = std::move(stub);
}
Options& EmulatedRoute::options() { return engine_->opt; }
const std::vector<uint64_t>& EmulatedRoute::profile() const { return engine_->profile; }
const Image& EmulatedRoute::image() const { return *engine_->img; }

}  // namespace emu
