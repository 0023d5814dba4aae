/*
 * Stores configuration space as separately allocated 4 KiB pages, found through a table with one
 * entry per possible function number. A negative entry means the function is absent; otherwise it
 * is the position of its page in pages_. Every lookup goes through that table, so positions must
 * stay fixed for as long as the object lives.
 */
#include "sim/engine/register_file.h"

#include <algorithm>
#include <cstring>

#include "sim/base/hex.h"

namespace sim {

std::string bdf_text(Bdf b) {
  std::string out;
  append_hex(out, bdf_bus(b), 2);
  out.push_back(':');
  append_hex(out, bdf_dev(b), 2);
  out.push_back('.');
  append_hex(out, bdf_fn(b), 1);
  return out;
}

void append_register_key(std::string& out, Bdf b, unsigned off) {
  out += bdf_text(b);
  out.push_back('+');
  append_hex(out, off, 3);
}

std::string register_key(Bdf b, unsigned off) {
  std::string out;
  append_register_key(out, b, off);
  return out;
}

// 65536 entries cover every 16-bit Bdf, so index_[bdf] needs no bounds check.
RegisterFile::RegisterFile() : index_(1u << 16, -1) {}

RegisterFile::RegisterFile(const RegisterFile& other) : index_(other.index_), given_(other.given_) {
  pages_.reserve(other.pages_.size());
  // Null slots left by remove are copied as null, because skipping them would shift the positions
  // held in index_.
  for (const auto& p : other.pages_) pages_.push_back(p ? std::make_unique<Function>(*p) : nullptr);
}

RegisterFile& RegisterFile::operator=(const RegisterFile& other) {
  // Copies into a temporary and then move-assigns it, so an allocation failure leaves this object
  // as it was.
  if (this != &other) *this = RegisterFile(other);
  return *this;
}

// The returned reference survives later calls to define, since growing pages_ moves the pointers
// and not the pages. It ends with remove.
RegisterFile::Function& RegisterFile::define(Bdf bdf) {
  if (index_[bdf] < 0) {
    index_[bdf] = int32_t(pages_.size());
    pages_.push_back(std::make_unique<Function>());
    pages_.back()->fill(0);
  }
  return *pages_[size_t(index_[bdf])];
}

void RegisterFile::remove(Bdf bdf) {
  if (index_[bdf] < 0) return;
  // Frees the page but keeps its empty slot, so the other positions stay right. Defining the
  // function again appends a new zeroed page.
  pages_[size_t(index_[bdf])].reset();
  index_[bdf] = -1;
}

uint32_t RegisterFile::read(Bdf bdf, unsigned off, unsigned width) const {
  const int32_t i = index_[bdf];
  if (i < 0) return width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
  const uint8_t* p = pages_[size_t(i)]->data() + (off & 0xFFF);
  uint32_t v = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Nearly every access of a call is a dword: all four bytes at once.
  if (width == 4 && (off & 0xFFF) <= kFunctionSize - 4) {
    std::memcpy(&v, p, 4);
    return v;
  }
#endif
  // Assembles the value low byte first on any host and stops at the end of the page: a dword read
  // at 0xFFE returns two bytes, with the upper half zero.
  for (unsigned k = 0; k < width && (off & 0xFFF) + k < kFunctionSize; ++k) v |= uint32_t(p[k]) << (8 * k);
  return v;
}

void RegisterFile::write(Bdf bdf, unsigned off, unsigned width, uint32_t value) {
  const int32_t i = index_[bdf];
  if (i < 0) return;
  uint8_t* p = pages_[size_t(i)]->data() + (off & 0xFFF);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (width == 4 && (off & 0xFFF) <= kFunctionSize - 4) {
    std::memcpy(p, &value, 4);
    return;
  }
#endif
  for (unsigned k = 0; k < width && (off & 0xFFF) + k < kFunctionSize; ++k) p[k] = uint8_t(value >> (8 * k));
}

void RegisterFile::set32(Bdf bdf, unsigned off, uint32_t value) {
  define(bdf);
  write(bdf, off, 4, value);
  // Function 0x108 at offset 0x80 is noted as 0x108080. Storing the same dword twice adds two
  // entries.
  given_.push_back(uint32_t(bdf) << 12 | (off & 0xFFC));
}

void RegisterFile::set_bytes(Bdf bdf, unsigned off, const uint8_t* bytes, size_t count) {
  Function& f = define(bdf);
  // Bytes that would run past the page are dropped, and nothing is added to given_.
  for (size_t k = 0; k < count && off + k < kFunctionSize; ++k) f[off + k] = bytes[k];
}

const RegisterFile::Function* RegisterFile::function(Bdf bdf) const {
  const int32_t i = index_[bdf];
  return i < 0 ? nullptr : pages_[size_t(i)].get();
}

std::vector<Bdf> RegisterFile::functions() const {
  std::vector<Bdf> out;
  for (size_t b = 0; b < index_.size(); ++b)
    if (index_[b] >= 0) out.push_back(Bdf(b));
  return out;
}

}  // namespace sim
