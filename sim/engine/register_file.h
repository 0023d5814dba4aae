// Configuration space as plain register contents: functions of 4 KiB that
// exist or not. Absent functions read all ones and drop writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// bus 15..8, device 7..3, function 2..0: the function's offset in the
// configuration window, shifted right by 12.
using Bdf = uint16_t;
constexpr Bdf make_bdf(unsigned bus, unsigned dev, unsigned fn) {
  return Bdf(((bus & 0xFF) << 8) | ((dev & 0x1F) << 3) | (fn & 7));
}
constexpr unsigned bdf_bus(Bdf b) { return b >> 8; }
constexpr unsigned bdf_dev(Bdf b) { return (b >> 3) & 0x1F; }
constexpr unsigned bdf_fn(Bdf b) { return b & 7; }

// "fe:02.1": a function, as lspci names it.
std::string bdf_text(Bdf b);
// "fe:02.1+080": a configuration register, as traces and scenarios write it.
std::string register_key(Bdf b, unsigned off);
void append_register_key(std::string& out, Bdf b, unsigned off);

class RegisterFile {
 public:
  static constexpr size_t kFunctionSize = 4096;
  using Function = std::array<uint8_t, kFunctionSize>;

  RegisterFile();
  RegisterFile(const RegisterFile& other);
  RegisterFile& operator=(const RegisterFile& other);
  RegisterFile(RegisterFile&&) noexcept = default;
  RegisterFile& operator=(RegisterFile&&) noexcept = default;

  bool exists(Bdf bdf) const { return index_[bdf] >= 0; }
  // Creates the function, all zero, if it does not exist yet.
  Function& define(Bdf bdf);
  void remove(Bdf bdf);
  // All ones for a function that does not exist.
  uint32_t read(Bdf bdf, unsigned off, unsigned width) const;
  // Dropped for a function that does not exist.
  void write(Bdf bdf, unsigned off, unsigned width, uint32_t value);

  uint32_t read32(Bdf bdf, unsigned off) const { return read(bdf, off, 4); }
  void write32(Bdf bdf, unsigned off, uint32_t value) { write(bdf, off, 4, value); }
  // Defines the function if needed, then stores the dword.
  void set32(Bdf bdf, unsigned off, uint32_t value);
  void set_bytes(Bdf bdf, unsigned off, const uint8_t* bytes, size_t count);

  const Function* function(Bdf bdf) const;
  // Existing functions in ascending order.
  std::vector<Bdf> functions() const;
  // The dwords stored through set32, in that order, each as bdf << 12 |
  // offset: what a scenario's [regs] named, which chip models leave alone.
  const std::vector<uint32_t>& given() const { return given_; }

 private:
  std::vector<int32_t> index_;
  std::vector<std::unique_ptr<Function>> pages_;
  std::vector<uint32_t> given_;
};

}  // namespace sim
