// Accesses through the hardware seam that reach nothing the platform has end
// the native call as a fault that says what was reached, and nothing after
// them happens.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "context/context.h"
#include "platform/hw.h"
#include "tests/support/fixture.h"

using namespace linkinit;

namespace {

// One access and the full text of the fault it must end in; the text is compared exactly,
// including width, value and address.
struct StrayCase {
  const char* name;
  std::function<void(LinkContext*)> access;
  std::string fault;
};

TEST(StrayAccess, EachEndsTheCallAsAFaultThatNamesIt) {
  // 0xE00A109E is offset 0x9E of function 00:14.1, which the platform has, so only the alignment
  // is wrong: that offset is a multiple of two but not of four. 0xF0000000 is the first address
  // past the window, which covers 256 buses of 1 MiB each from 0xE0000000.
  const StrayCase cases[] = {
      {.name = "read of plain memory",
       .access = [](LinkContext*) { (void)hw::load32(0x00001000); },
       .fault = "32-bit read of 0x00001000, which is neither configuration space nor the local APIC ID register"},
      {.name = "narrow read of the local APIC ID register",
       .access = [](LinkContext*) { (void)hw::load16(0xFEE00020); },
       .fault = "16-bit read of 0xfee00020, which is neither configuration space nor the local APIC ID register"},
      {.name = "write beside the configuration window",
       .access = [](LinkContext*) { hw::store8(0xF0000000, 0x5A); },
       .fault = "8-bit write of 0x0000005a to 0xf0000000, which is not configuration space"},
      {.name = "write to the local APIC",
       .access = [](LinkContext*) { hw::store32(0xFEE00020, 1); },
       .fault = "32-bit write of 0x00000001 to 0xfee00020, which is not configuration space"},
      {.name = "unaligned configuration read",
       .access = [](LinkContext*) { (void)hw::load32(0xE00A109E); },
       .fault = "unaligned 32-bit configuration access at 0xe00a109e"},
      {.name = "unaligned configuration write",
       .access = [](LinkContext*) { hw::store16(0xE00A109F, 0x1234); },
       .fault = "unaligned 16-bit configuration access at 0xe00a109f"},
      {.name = "a record address outside the block",
       .access = [](LinkContext*) { (void)hw::phys_to_ptr(0x00001000); },
       .fault = "the module followed the address 0x00001000, which is outside the HostBlock"},
      {.name = "the address of memory outside the block",
       .access =
           [](LinkContext*) {
             // Only the address matters. Being static, the byte lies in the program's own data,
             // outside the HostBlock.
             static const uint8_t elsewhere = 0;
             (void)hw::ptr_to_phys(&elsewhere);
           },
       .fault = "the module took the address of memory outside the HostBlock"},
  };
  for (const StrayCase& k : cases) {
    SCOPED_TRACE(k.name);
    // A new platform for each row, so nothing left by an earlier fault can affect the next one.
    fixture::Platform p;
    p.function(0, 20, 1);
    const sim::CallResult r = p.run_phase([&](LinkContext* c) {
      k.access(c);
      // A marker: if the stray access returned, this byte would appear in the port trace, which is
      // expected to be empty below.
      hw::out8(0x80, 0xEE);  // never reached
    });
    // kFault tells this ending apart from a normal return and from the spin of a fatal halt.
    EXPECT_EQ(r.stop, sim::Stop::kFault);
    EXPECT_EQ(r.fault, k.fault);
    EXPECT_TRUE(fixture::port_bytes(r).empty());
  }
}

}  // namespace
