// The memory map of the emulated processor. A memory-access hook would send
// every load and store of the image through a helper, and in this emulator a
// store to writable RAM costs several times an I/O callback (each one checks
// its page for translated code). So the stack is RAM the emulator sees as
// read-only: loads read it directly, and each store reaches a hook that
// makes it. The HostBlock's pages are I/O served from this process, since
// reads outside the block must fault too. The configuration window, the
// local APIC page and the block's pages are protected against access, so
// that each access reaches a guard hook whole, before the emulator splits
// one that is not aligned to its size into aligned pieces (a load into two
// of the same size, a store into bytes): the guards see what the image did,
// the I/O callbacks only pieces.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/image.h"

namespace emu {

constexpr uint64_t kFourGiB = uint64_t(1) << 32;
constexpr uint64_t kPage = 0x1000;

struct Span {
  uint64_t begin, end;  // [begin, end)
  bool operator==(const Span&) const = default;
};

inline uint64_t page_floor(uint64_t a) { return a & ~(kPage - 1); }
inline uint64_t page_ceil(uint64_t a) { return (a + kPage - 1) & ~(kPage - 1); }
// Throws std::runtime_error naming what failed unless err is UC_ERR_OK.
void check(uc_err err, const char* what);
// Little-endian bytes of the stack and of the HostBlock's pages.
uint64_t load_le(const uint8_t* p, unsigned size);
void store_le(uint8_t* p, unsigned size, uint64_t v);

// The bytes of the stack and of the block's pages, which every processor
// maps and the route fills and reads back directly.
struct Ram {
  std::vector<uint8_t> stack;
  std::vector<uint8_t> block;  // the block's pages, from block_base
  uint64_t block_base = 0;

  Ram();
  // The bytes at [addr, addr + len) when they are all in the stack or all
  // in the block's pages, null elsewhere.
  uint8_t* bytes(uint32_t addr, uint32_t len);
};

// Where one machine puts what the image reaches besides the flash and the
// stack: the block, its pages, and the I/O ranges (the configuration window
// wrapped at 4 GiB like the native decoder, less the flash; then the local
// APIC page where the base register puts it).
struct MachineMap {
  Span block{0, 0};
  Span block_pages{0, 0};
  std::vector<Span> io;
};
// Empty on success, otherwise why the layout is refused.
std::string plan_map(const Image& image, uint32_t ecam_base, uint64_t apic_address, uint32_t block_phys,
                     size_t block_size, MachineMap& out);

// What a processor hooks onto the ranges it maps: the I/O callbacks and the
// guards that see each access whole. The I/O callbacks and the I/O guard get
// the range's IoRange as user data.
struct MapHooks {
  uc_cb_mmio_read_t io_read;
  uc_cb_mmio_write_t io_write;
  uc_cb_eventmem_t io_guard;
  void* io_owner;  // IoRange::owner
  uc_cb_eventmem_t block_guard;
  void* block_owner;  // the block guard's user data
};

// One memory-mapped I/O range (a piece of the configuration window, or the
// local APIC page); its callbacks get offsets from span.begin.
struct IoRange {
  void* owner;
  Span span;
  uc_hook guard = 0;
};

// One processor: an emulator with the image's flash and the stack mapped,
// and the block's pages and I/O ranges of the machine it was last laid out
// for.
class Processor {
 public:
  // Throws std::runtime_error when the emulator cannot be set up.
  Processor(const Image& image, Ram& ram);
  ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  uc_engine* uc() const { return uc_; }
  // Maps the machine's block pages and I/O ranges, reusing what is already
  // in place. Empty on success, otherwise why they cannot be mapped.
  std::string lay_out(const MachineMap& want, const MapHooks& hooks);
  const std::vector<Span>& block_pages() const { return block_pages_; }

  // The registers as they are now become those every run starts from.
  void save_reset_state();
  void reset();
  uint32_t reg(int id) const;
  void set_reg(int id, uint32_t v);

 private:
  void unmap_machine();

  uc_engine* uc_ = nullptr;
  uc_context* fresh_ = nullptr;
  Ram& ram_;
  std::vector<Span> block_pages_;  // mapped for the current block
  uc_hook block_guard_ = 0;        // sees every access to the block's pages whole
  std::vector<std::unique_ptr<IoRange>> io_;
};

}  // namespace emu
