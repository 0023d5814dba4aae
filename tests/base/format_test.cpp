// The one formatter of hexadecimal values and of register keys that every
// message, trace and report on the host side prints with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/base/hex.h"
#include "sim/base/text.h"
#include "sim/engine/register_file.h"

namespace {

// The digit count is a minimum width that leaves out the 0x prefix. Every row goes through all
// three functions, so they cannot drift apart.
TEST(Hex, PadsToTheWidthAndNeverCutsAValue) {
  struct Case {
    uint64_t v;
    int digits;
    const char* want;
  };
  const Case cases[] = {
      {0, 1, "0"},
      {0, 8, "00000000"},
      {0x9c, 3, "09c"},
      {0xea, 2, "ea"},
      {0xabcdef, 2, "abcdef"},  // wider than asked: every digit stays
      {0xfee00900, 8, "fee00900"},
      {0x1b, 0, "1b"},
      {~uint64_t(0), 16, "ffffffffffffffff"},
      {uint64_t(1) << 63, 1, "8000000000000000"},
      {0x5, 20, "00000000000000000005"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::hex(c.v, c.digits), c.want) << c.v << " in " << c.digits;
    EXPECT_EQ(sim::hex0x(c.v, c.digits), std::string("0x") + c.want) << c.v << " in " << c.digits;
    // Starting from text shows that append_hex adds to the string and does not replace it.
    std::string out = "rd32 ";
    sim::append_hex(out, c.v, c.digits);
    EXPECT_EQ(out, std::string("rd32 ") + c.want);
  }
  // With no width given, nothing is padded.
  EXPECT_EQ(sim::hex0x(0xcf8), "0xcf8");
}

TEST(RegisterKey, BusDeviceFunctionAndOffset) {
  struct Case {
    unsigned bus, dev, fn, off;
    const char* bdf;
    const char* key;
  };
  // Every part prints in hexadecimal, so device 20 appears as 14. Bus and device take two digits,
  // the function one and the offset three.
  const Case cases[] = {
      {0, 0, 0, 0, "00:00.0", "00:00.0+000"},
      {0xfe, 2, 1, 0x80, "fe:02.1", "fe:02.1+080"},
      {0, 20, 1, 0x9c, "00:14.1", "00:14.1+09c"},
      {0xff, 0x1f, 7, 0xfff, "ff:1f.7", "ff:1f.7+fff"},
  };
  for (const Case& c : cases) {
    const sim::Bdf b = sim::make_bdf(c.bus, c.dev, c.fn);
    EXPECT_EQ(sim::bdf_text(b), c.bdf);
    EXPECT_EQ(sim::register_key(b, c.off), c.key);
    std::string out = "wr32 ";
    sim::append_register_key(out, b, c.off);
    EXPECT_EQ(out, std::string("wr32 ") + c.key);
  }
}

// A printed command is pasted into a shell: every word must come back whole.
TEST(ShellWord, QuotesWhatAShellWouldSplitOrExpand) {
  // An empty word needs quotes or it would vanish from the command. A single quote inside a word
  // closes the quoting, stands escaped, and opens it again. Commas, colons, slashes and equals
  // signs pass unquoted, which keeps ordinary option words readable.
  const struct {
    const char* word;
    const char* want;
  } cases[] = {
      {"examples/default-platform.toml", "examples/default-platform.toml"},
      {"read-ones:1:160", "read-ones:1:160"},
      {"-device", "-device"},
      {"memory-backend-file,id=w,mem-path=/tmp/a,,b", "memory-backend-file,id=w,mem-path=/tmp/a,,b"},
      {"", "''"},
      {"my board.toml", "'my board.toml'"},
      {"my board's.toml", "'my board'\\''s.toml'"},
      {"$HOME", "'$HOME'"},
      {"a;rm -rf b", "'a;rm -rf b'"},
      {"*.toml", "'*.toml'"},
  };
  for (const auto& c : cases) EXPECT_EQ(sim::shell_word(c.word), c.want) << c.word;
}

}  // namespace
