// The firmware image as the emulator sees it: the flat flash contents that
// end at 0xFFFFFFFF, and the symbol map that names addresses in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace emu {

class Image {
 public:
  // bin: the flash contents (a multiple of 4 KiB); syms: `llvm-nm -n` lines
  // "ADDR TYPE NAME". Throws std::runtime_error naming the file.
  static Image load(const std::string& bin_path, const std::string& syms_path);

  uint32_t base() const { return base_; }
  uint32_t size() const { return uint32_t(bytes_.size()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  bool contains(uint64_t addr) const { return addr >= base_ && addr < uint64_t(base_) + bytes_.size(); }
  uint8_t at(uint32_t addr) const { return bytes_[addr - base_]; }

  // Address of a symbol by its (mangled) name; 0 when the map lacks it.
  uint32_t symbol(const std::string& name) const;
  uint32_t entry() const { return entry_; }
  // A value the linker script defines (FLASH_SIZE, CODE_BUDGET); 0 when absent.
  uint32_t absolute(const std::string& name) const;
  // "0xffffc123 (linkinit::probe_agents+0x1f)": the address and the nearest
  // symbol at or below it, demangled without its parameter list.
  std::string describe(uint32_t addr) const;
  // The demangled name of the nearest symbol at or below addr; empty when none.
  std::string symbol_name(uint32_t addr) const;

  const std::string& bin_path() const { return bin_path_; }

 private:
  struct Symbol {
    uint32_t addr;
    std::string name;
  };
  std::vector<uint8_t> bytes_;
  uint32_t base_ = 0;
  uint32_t entry_ = 0;
  std::vector<Symbol> symbols_;  // ascending addresses, code and data only
  std::vector<Symbol> absolutes_;
  std::string bin_path_;
};

// A symbol's demangled name without its parameter list.
std::string readable_name(const std::string& mangled);

// Where the build put the image; the environment variable LINKINIT_IMAGE
// (the .bin, with the .syms beside it) overrides it.
std::string default_image_path();
std::string syms_path_for(const std::string& bin_path);

// The image at default_image_path(), loaded once per process. Null, with
// the reason in *why, when it is missing, unreadable, or older than a
// source file of the module it is built from.
std::shared_ptr<const Image> default_image(std::string* why = nullptr);

// The debug image the build links beside it (firmware-debug.bin, the serial
// trace build), loaded once per process; null with the reason like
// default_image().
std::string debug_image_path();
std::shared_ptr<const Image> debug_image(std::string* why = nullptr);

}  // namespace emu
