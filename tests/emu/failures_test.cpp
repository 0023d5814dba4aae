// How the emulated route ends a call that misbehaves: an image that does one
// wrong thing per case, each at a labelled instruction the report must name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "emu/emulated.h"
#include "emu/report.h"
#include "tests/support/fixture.h"

namespace {

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

std::shared_ptr<const emu::Image> misbehaving_image() {
  static auto img =
      std::make_shared<const emu::Image>(emu::Image::load(MISBEHAVE_BIN, emu::syms_path_for(MISBEHAVE_BIN)));
  return img;
}

struct Bench {
  emu::EmulatedRoute route{misbehaving_image()};
  fixture::Platform platform;

  Bench() { platform.reg(0, 20, 1, 0x9C, 7); }

  sim::CallResult run(uint8_t number, uint32_t address = 0) {
    std::vector<uint8_t> block(sim::kHostBlockSize, 0);
    block[0] = number;
    return route.call(platform.machine(), address ? address : platform.scenario.address, block);
  }
  uint32_t at(const char* label) const { return route.image().symbol(label); }
};

struct Failure {
  uint8_t number;
  const char* label;  // the instruction the report must name
  sim::Stop stop;
  const char* what;    // the report before the instruction; %L is the label's address
  bool reached_from;   // a fetch is reported from the instruction that went there
  uint32_t block = 0;  // where the block sits, when not where the platform puts it
};

const Failure kFailures[] = {
    {1, "at_unaligned_read", sim::Stop::kFault, "unaligned 32-bit configuration access at 0xe00a109e", false},
    {2, "at_unaligned_write", sim::Stop::kFault, "unaligned 16-bit configuration access at 0xe00a109f", false},
    {3, "at_flash_write", sim::Stop::kFault, "32-bit write of 0x00000001 to %L, in the flash", false},
    {4, "at_unmapped_read", sim::Stop::kFault, "32-bit read of 0x30000000, where nothing is mapped", false},
    {5, "at_unmapped_write", sim::Stop::kFault, "8-bit write of 0x0000005a to 0x30000000, where nothing is mapped",
     false},
    {6, "at_jump_to_ram", sim::Stop::kFault, "instruction fetch from 0x00100000, outside the flash", true},
    {7, "at_call_unmapped", sim::Stop::kFault, "instruction fetch from 0x30000000, outside the flash", true},
    {9, "at_port_input", sim::Stop::kFault, "8-bit input from port 0x0061; the module has no port input", false},
    {10, "at_wide_output", sim::Stop::kFault, "16-bit output to port 0x0080; the platform has byte output only", false},
    // Inside the pages that hold the block, outside the block: the native route faults there too.
    {14, "at_write_past_block", sim::Stop::kFault,
     "8-bit write of 0x0000005a to 0x0020121a, outside the HostBlock (0x00200c80..0x00201219)", false, 0x00200C80},
    {15, "at_read_before_block", sim::Stop::kFault,
     "8-bit read of 0x00200c7f, outside the HostBlock (0x00200c80..0x00201219)", false, 0x00200C80},
    {16, "at_read_across_block_end", sim::Stop::kFault,
     "32-bit read of 0x00201218, outside the HostBlock (0x00200c80..0x00201219)", false, 0x00200C80},
    // Not aligned to their size: the emulator splits these into aligned pieces.
    {18, "at_unaligned_read_across_block_end", sim::Stop::kFault,
     "32-bit read of 0x00201217, outside the HostBlock (0x00200c80..0x00201219)", false, 0x00200C80},
    {19, "at_unaligned_write_across_block_end", sim::Stop::kFault,
     "16-bit write of 0x0000abcd to 0x00201219, outside the HostBlock (0x00200c80..0x00201219)", false, 0x00200C80},
    {20, "at_unaligned_read_across_block_start", sim::Stop::kFault,
     "32-bit read of 0x00200c7f, outside the HostBlock (0x00200c80..0x00201219)", false, 0x00200C80},
    {23, "at_unaligned_apic_read", sim::Stop::kFault,
     "32-bit read of 0xfee00022, which is neither configuration space nor the local APIC ID register", false},
    {21, "at_write_across_stack_end", sim::Stop::kFault,
     "8-bit write of 0x00000022 to 0x000f4000, where nothing is mapped", false},
};

TEST(Failures, NameTheAddressTheInstructionAndItsSymbol) {
  Bench b;
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.label);
    const sim::CallResult r = b.run(f.number, f.block);
    const uint32_t pc = b.at(f.label);
    ASSERT_NE(pc, 0u);
    std::string what = f.what;
    if (const size_t l = what.find("%L"); l != std::string::npos) what.replace(l, 2, hex32(pc));
    EXPECT_EQ(r.stop, f.stop);
    EXPECT_EQ(r.fault, what + (f.reached_from ? ", reached from the instruction at " : ", at the instruction at ") +
                           hex32(pc) + " (" + f.label + ")");
    EXPECT_EQ(b.route.last_call().fault_pc, pc);
    // Nothing reaches the machine at or after the failing access.
    EXPECT_TRUE(r.trace.empty()) << sim::format_trace(r.trace);
  }
}

// Unaligned loads at both ends of a block that starts one byte past a
// dword, and unaligned stores: their aligned pieces reach beyond the block,
// the accesses do not, so the call ends normally with the bytes moved.
TEST(Failures, UnalignedAccessesInsideTheBlockPass) {
  Bench b;
  constexpr uint32_t kAt = 0x00200C81;
  constexpr size_t kLast = sim::kHostBlockSize - 1;
  std::vector<uint8_t> block(sim::kHostBlockSize, 0);
  block[0] = 17;
  block[1] = 0x11;
  block[2] = 0x22;
  block[3] = 0x33;
  for (size_t i = 0; i < 4; ++i) block[kLast - 3 + i] = uint8_t(0xA1 + i);
  const sim::CallResult r = b.route.call(b.platform.machine(), kAt, block);
  EXPECT_EQ(r.stop, sim::Stop::kRet) << r.fault;
  EXPECT_EQ(r.fault, "");
  ASSERT_EQ(r.block.size(), block.size());
  const std::vector<uint8_t> head(r.block.begin() + 1, r.block.begin() + 5);
  const std::vector<uint8_t> tail(r.block.end() - 5, r.block.end());
  EXPECT_EQ(head, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(tail, (std::vector<uint8_t>{17, 0x11, 0x22, 0x33, 0xA4}));
}

// Two aligned accesses by two instructions reach the I/O callbacks just as
// the pieces of one unaligned access would; only the unaligned one faults.
TEST(Failures, AlignedNeighboursAreNotAnUnalignedAccess) {
  Bench b;
  const sim::CallResult r = b.run(22);
  EXPECT_EQ(r.stop, sim::Stop::kRet) << r.fault;
  EXPECT_EQ(fixture::lines(r), (std::vector<std::string>{"rd32 00:14.1+09c = 00000007", "rd32 00:14.1+0a0 = 00000000",
                                                         "wr8 00:14.1+09f := 00", "wr8 00:14.1+0a0 := 00", "ret"}));
}

// The stack is written through the emulator's write path only: increments,
// locked adds and ors and an exchange on it leave what a processor leaves.
TEST(Failures, ReadModifyWriteOnTheStack) {
  Bench b;
  std::vector<uint8_t> block(sim::kHostBlockSize, 0);
  block[0] = 24;
  block[4] = 0x34;
  block[5] = 0x12;
  const sim::CallResult r = b.route.call(b.platform.machine(), b.platform.scenario.address, block);
  EXPECT_EQ(r.stop, sim::Stop::kRet) << r.fault;
  uint32_t got;
  std::memcpy(&got, &r.block[8], 4);
  // 0x1234 + 1 + 0x100 comes back from the exchange; 0x5a000000 | 1 stays on the stack.
  EXPECT_EQ(got, 0x1335u + 0x5a000001u);
}

TEST(Failures, TheInstructionLimitStopsALoopWithoutAccesses) {
  Bench b;
  b.route.options().instruction_limit = 1000;
  const sim::CallResult r = b.run(8);
  EXPECT_EQ(r.stop, sim::Stop::kLimit);
  EXPECT_EQ(r.fault.rfind("more than 1000 instructions in one call, at the instruction at ", 0), 0u) << r.fault;
  const uint32_t pc = b.route.last_call().fault_pc;
  EXPECT_GE(pc, b.at("runaway_loop"));
  EXPECT_LT(pc, b.at("runaway_end"));
}

// One engine through every way a call can end: a halt and the endless loop
// end it normally, and the engine serves the next call after each.
TEST(Failures, EndingsOnOneEngine) {
  Bench b;
  const std::vector<std::string> normal = {"rd32 00:14.1+09c = 00000007", "wr32 00:14.1+09c := 00000008",
                                           "out8 0080 := 42", "ret"};
  struct Ending {
    uint8_t number;
    sim::Stop stop;
    std::vector<std::string> trace;
  };
  const Ending endings[] = {{0, sim::Stop::kRet, normal}, {11, sim::Stop::kHlt, {"hlt"}},
                            {0, sim::Stop::kRet, normal}, {12, sim::Stop::kSpin, {"spin"}},
                            {4, sim::Stop::kFault, {}},   {0, sim::Stop::kRet, normal}};
  for (const Ending& e : endings) {
    SCOPED_TRACE(int(e.number));
    if (e.number == 0) b.platform.reg(0, 20, 1, 0x9C, 7);
    const sim::CallResult r = b.run(e.number);
    EXPECT_EQ(r.stop, e.stop) << r.fault;
    EXPECT_EQ(fixture::lines(r), e.trace);
    if (e.number == 0) {
      uint32_t stored;
      std::memcpy(&stored, &r.block[4], 4);
      EXPECT_EQ(stored, 7u);  // what the call read, stored through the block
      EXPECT_EQ(b.platform.read32(0, 20, 1, 0x9C), 8u);
    }
  }
}

// A machine that throws (a chip model in trouble) must not unwind through
// the emulator: the call fails at the access, and the engine carries on.
TEST(Failures, AMachineThatThrowsFailsTheCall) {
  struct Throwing : sim::PlatformModel {
    uint32_t cfg_read(sim::Machine&, sim::Bdf, unsigned, unsigned) override { throw std::runtime_error("no answer"); }
    void cfg_write(sim::Machine&, sim::Bdf, unsigned, unsigned, uint32_t) override {}
  };
  Bench b;
  b.platform.machine().set_model(std::make_unique<Throwing>());
  const sim::CallResult r = b.run(0);
  EXPECT_EQ(r.stop, sim::Stop::kFault);
  EXPECT_EQ(r.fault.rfind("the machine failed during the call: no answer, at the instruction at 0x", 0), 0u) << r.fault;
  EXPECT_TRUE(r.trace.empty()) << sim::format_trace(r.trace);
  b.platform.machine().set_model(nullptr);
  EXPECT_EQ(b.run(0).stop, sim::Stop::kRet);
}

// The static tool follows every push to the deepest call; painting sees what
// a call wrote. On a chain whose frames are written through they agree.
TEST(StackDepth, StaticAndPaintedAgreeOnAChainOfFrames) {
  Bench b;
  const emu::StaticStack s = emu::static_stack(emu::elf_path_for(MISBEHAVE_BIN), "depth_chain");
  ASSERT_TRUE(s.ok) << (s.errors.empty() ? "" : s.errors.front());
  EXPECT_GT(s.bytes, 264u);  // the two buffers alone
  EXPECT_EQ(b.run(13).stop, sim::Stop::kRet);
  const emu::StaticStack whole = emu::static_stack(emu::elf_path_for(MISBEHAVE_BIN), "run_link_init");
  EXPECT_EQ(b.route.last_call().stack_bytes, whole.bytes);
}

TEST(StackDepth, RecursionAndIndirectCallsAreRefused) {
  const std::string elf = emu::elf_path_for(MISBEHAVE_BIN);
  const emu::StaticStack rec = emu::static_stack(elf, "depth_recursive");
  EXPECT_FALSE(rec.ok);
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0], "recursion: depth_recursive -> depth_recursive");
  const emu::StaticStack ind = emu::static_stack(elf, "depth_indirect");
  EXPECT_FALSE(ind.ok);
  ASSERT_EQ(ind.errors.size(), 1u);
  EXPECT_EQ(ind.errors[0].rfind("depth_indirect: indirect calll at 0x", 0), 0u) << ind.errors[0];
}

}  // namespace
