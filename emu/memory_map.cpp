/*
 * Builds the address space of a Unicorn x86 processor and carries bytes between it and host
 * buffers. Planning turns a machine's addresses into page-aligned spans; laying out maps those
 * spans, hooks guards on them, and skips the work when the spans have not changed. The stack's
 * host bytes are mapped straight into the emulator, while the block's pages are reached through
 * callbacks. Flash and stack are mapped once at construction, and the reset state has to be saved
 * before a reset can restore it.
 */
#include "emu/memory_map.h"

#include <cstring>
#include <stdexcept>

#include "sim/base/hex.h"
#include "sim/engine/layout.h"

namespace emu {

namespace {

// The parts of s outside cut, appended to out.
void subtract(Span s, Span cut, std::vector<Span>& out) {
  // Spans are half-open, so ones that merely touch do not overlap. Cutting [3, 5) from [0, 10)
  // leaves [0, 3) and [5, 10); a cut that covers s leaves nothing.
  if (cut.end <= s.begin || cut.begin >= s.end) {
    out.push_back(s);
    return;
  }
  if (s.begin < cut.begin) out.push_back({s.begin, cut.begin});
  if (cut.end < s.end) out.push_back({cut.end, s.end});
}

// A store to the stack, made here (the emulator drops it): the bytes of
// it inside the stack; the rest faults as the emulator goes on.
bool on_stack_store(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t value, void* ud) {
  std::vector<uint8_t>& stack = static_cast<Ram*>(ud)->stack;
  // The hook is added for the stack's range, so off counts from the stack's first byte.
  const uint64_t off = addr - sim::kStackBase;
  if (off + unsigned(size) <= sim::kStackSize) {
    store_le(stack.data() + off, unsigned(size), uint64_t(value));
  } else {
    // The store crosses the end of the stack, so the bound on off + i stops the loop before size
    // bytes. A 4-byte store two bytes before the end writes its two low bytes.
    for (unsigned i = 0; off + i < sim::kStackSize; ++i) stack[off + i] = uint8_t(uint64_t(value) >> (8 * i));
  }
  return true;
}

// The block's pages: plain bytes.
uint64_t plain_read(uc_engine*, uint64_t off, unsigned size, void* ud) {
  // The user data is the vector, not its data pointer, so a resize that moves the bytes leaves the
  // callback valid. Offsets start at the first mapped page, which is also element 0.
  return load_le(static_cast<std::vector<uint8_t>*>(ud)->data() + off, size);
}
void plain_write(uc_engine*, uint64_t off, unsigned size, uint64_t value, void* ud) {
  store_le(static_cast<std::vector<uint8_t>*>(ud)->data() + off, size, value);
}

// Protects the mapped range s against access and hooks the guard on it;
// unmaps s and says why when either fails.
std::string guard(uc_engine* uc, Span s, uc_hook& hook, uc_cb_eventmem_t callback, void* user) {
  // With no permissions left, a read or write of the range raises the protection hook added below.
  // The hook's end address is inclusive, hence s.end - 1.
  uc_err err = uc_mem_protect(uc, s.begin, s.end - s.begin, UC_PROT_NONE);
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc, &hook, UC_HOOK_MEM_READ_PROT | UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(callback),
                      user, s.begin, s.end - 1);
  if (err == UC_ERR_OK) return {};
  // The caller has not recorded the range yet, so unmap_machine() would not find it later.
  uc_mem_unmap(uc, s.begin, s.end - s.begin);
  return uc_strerror(err);
}

}  // namespace

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string("emulator: ") + what + ": " + uc_strerror(err));
}

// memcpy allows an unaligned p. Sizes other than 1, 2 and 4 read eight bytes, so that many must be
// there. The bytes are taken in host order, which presumes a little-endian host.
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

// Bytes of v above size are dropped: 0x11223344 with size 2 stores 44 33.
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

// The stack gets its full size at once. Processors map its storage directly, so the vector must
// not be resized while one exists.
Ram::Ram() : stack(sim::kStackSize) {}

uint8_t* Ram::bytes(uint32_t addr, uint32_t len) {
  // Summed in 64 bits, so a range running past 4 GiB does not wrap round and seem to fit.
  const uint64_t end = uint64_t(addr) + len;
  if (addr >= sim::kStackBase && end <= uint64_t(sim::kStackBase) + sim::kStackSize)
    return stack.data() + (addr - sim::kStackBase);
  // A pointer into the block lasts until a lay_out() that reallocates it.
  if (!block.empty() && addr >= block_base && end <= block_base + block.size())
    return block.data() + (addr - block_base);
  return nullptr;
}

std::string plan_map(const Image& image, uint32_t ecam_base, uint64_t apic_address, uint32_t block_phys,
                     size_t block_size, MachineMap& out) {
  if (block_size == 0 || uint64_t(block_phys) + block_size > kFourGiB)
    return "the HostBlock at " + sim::hex0x(block_phys, 8) + " runs past 4 GiB";
  out.block = {block_phys, uint64_t(block_phys) + block_size};
  // A block of 0x100 bytes at 0x12345F80 ends at 0x12346080, so its pages are 0x12345000 to
  // 0x12347000.
  out.block_pages = {page_floor(block_phys), page_ceil(uint64_t(block_phys) + block_size)};

  const uint64_t w_lo = page_floor(ecam_base);
  const uint64_t w_hi = page_ceil(uint64_t(ecam_base) + sim::kConfigWindowSize);
  // A window ending at 0x100100000 becomes two pieces: w_lo up to 4 GiB, and 0 up to 0x100000.
  std::vector<Span> window =
      w_hi <= kFourGiB ? std::vector<Span>{{w_lo, w_hi}} : std::vector<Span>{{w_lo, kFourGiB}, {0, w_hi - kFourGiB}};
  out.io.clear();
  // The flash is already mapped, and Unicorn refuses a mapping that overlaps another.
  for (const Span& s : window) subtract(s, {image.base(), uint64_t(image.base()) + image.size()}, out.io);
  const uint64_t apic = page_floor(apic_address);
  // An APIC page inside a remaining piece of the window is served by that piece; a second range
  // there would overlap it.
  bool apic_in_window = false;
  for (const Span& s : out.io) apic_in_window |= apic >= s.begin && apic < s.end;
  if (image.contains(apic)) return "the local APIC page at " + sim::hex0x(apic, 8) + " lies in the flash";
  if (!apic_in_window) out.io.push_back({apic, apic + kPage});
  if (image.contains(out.block_pages.begin) || image.contains(out.block_pages.end - 1))
    return "the HostBlock at " + sim::hex0x(block_phys, 8) + " lies in the flash";
  return {};
}

Processor::Processor(const Image& image, Ram& ram) : ram_(ram) {
  check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), "open");
  // A constructor that throws gets no destructor call, so the engine is closed here. The context
  // is allocated last and needs no cleanup on failure.
  try {
    check(uc_mem_map(uc_, image.base(), image.size(), UC_PROT_READ | UC_PROT_EXEC), "map the flash");
    check(uc_mem_write(uc_, image.base(), image.bytes().data(), image.size()), "load the flash");
    const uint64_t stack_end = uint64_t(sim::kStackBase) + sim::kStackSize;
    // Uses the vector's own bytes as guest memory, so loads see at once what the store hook or the
    // host wrote. ram must outlive the processor.
    check(uc_mem_map_ptr(uc_, sim::kStackBase, sim::kStackSize, UC_PROT_READ | UC_PROT_WRITE, ram_.stack.data()),
          "map the stack");
    check(uc_mem_protect(uc_, sim::kStackBase, sim::kStackSize, UC_PROT_READ), "protect the stack");
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(on_stack_store), &ram_, sim::kStackBase,
                      stack_end - 1),
          "hook stores to the stack");
    check(uc_context_alloc(uc_, &fresh_), "allocate a context");
  } catch (...) {
    uc_close(uc_);
    throw;
  }
}

Processor::~Processor() {
  uc_context_free(fresh_);
  uc_close(uc_);
}

void Processor::save_reset_state() { check(uc_context_save(uc_, fresh_), "save the reset state"); }
// A Unicorn context holds registers, not memory, by default: the stack and block keep what the
// last run left.
void Processor::reset() { check(uc_context_restore(uc_, fresh_), "reset the processor"); }

// The buffer is 32 bits wide, so id must not name a wider register.
uint32_t Processor::reg(int id) const {
  uint32_t v = 0;
  uc_reg_read(uc_, id, &v);
  return v;
}
void Processor::set_reg(int id, uint32_t v) { uc_reg_write(uc_, id, &v); }

// The two lists record what is mapped, and block_guard_ means something only while block_pages_ is
// not empty. The I/O ranges are freed last, as their callbacks hold pointers to them.
void Processor::unmap_machine() {
  for (const Span& s : block_pages_) uc_mem_unmap(uc_, s.begin, s.end - s.begin);
  if (!block_pages_.empty()) uc_hook_del(uc_, block_guard_);
  block_pages_.clear();
  for (const auto& r : io_) {
    uc_hook_del(uc_, r->guard);
    uc_mem_unmap(uc_, r->span.begin, r->span.end - r->span.begin);
  }
  io_.clear();
}

std::string Processor::lay_out(const MachineMap& want, const MapHooks& hooks) {
  const Span pages = want.block_pages;
  // Done even when the mappings are reused, because Ram is shared and another processor may have
  // laid it out for a different block. Bytes that remain are not cleared.
  ram_.block.resize(pages.end - pages.begin);
  ram_.block_base = pages.begin;
  // The hooks are not compared: with equal spans the earlier callbacks and owners stay in force,
  // so a caller must keep passing the same ones.
  bool same = block_pages_.size() == 1 && block_pages_.front() == pages && want.io.size() == io_.size();
  for (size_t i = 0; same && i < io_.size(); ++i) same = io_[i]->span == want.io[i];
  if (same) return {};

  unmap_machine();
  const std::string block_at = sim::hex0x(want.block.begin, 8);
  if (uc_err err =
          uc_mmio_map(uc_, pages.begin, pages.end - pages.begin, plain_read, &ram_.block, plain_write, &ram_.block))
    return "cannot map the HostBlock at " + block_at + ": " + uc_strerror(err);
  // Memory comes in pages; the bytes around the block are not the module's.
  if (std::string why = guard(uc_, pages, block_guard_, hooks.block_guard, hooks.block_owner); !why.empty())
    return "cannot guard the HostBlock: " + why;
  block_pages_.push_back(pages);
  for (const Span& s : want.io) {
    // Allocated on the heap so that its address, which the callbacks hold, stays put as io_ grows.
    auto r = std::make_unique<IoRange>(IoRange{hooks.io_owner, s});
    if (uc_err err = uc_mmio_map(uc_, s.begin, s.end - s.begin, hooks.io_read, r.get(), hooks.io_write, r.get()))
      return "cannot map I/O at " + sim::hex0x(s.begin, 8) + ".." + sim::hex0x(s.end - 1, 8) + ": " + uc_strerror(err);
    if (std::string why = guard(uc_, s, r->guard, hooks.io_guard, r.get()); !why.empty())
      return "cannot guard I/O at " + sim::hex0x(s.begin, 8) + ": " + why;
    // Recorded once mapped and guarded. After a failure the lists hold just the finished ranges,
    // so the next call sees a difference and unmaps them.
    io_.push_back(std::move(r));
  }
  return {};
}

}  // namespace emu
