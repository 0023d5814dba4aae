// What the QEMU route refuses, names and cleans up: scenarios it cannot
// express, QEMU missing or hanging, and the first difference it reports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qemu/boot.h"
#include "sim/input/scenario.h"

namespace {

namespace fs = std::filesystem;

const std::string kMinimal = LINKINIT_SOURCE_DIR "/examples/register-file/minimal.toml";

// The file is loaded afresh and returned by value on every call, so what one test edits in its
// scenario never reaches another test.
sim::Scenario minimal() { return sim::load_scenario_file(kMinimal); }

// Each row is checked twice: qemu::inexpressible must return the message, and qemu::run must throw
// it as an InputError. There is no skip for a missing QEMU, so the refusal has to come whether or
// not one is installed.
TEST(QemuRefuses, ScenariosItCannotExpressNamingTheKey) {
  struct Row {
    const char* what;
    uint32_t address, ecam;
    uint16_t post_port;
    const char* message;
  };
  // Each row puts one key at fault and keeps the others at values the remaining rows share
  // (0x00100000, 0xE0000000, no port), so the message can only be about that key. 0xE8000000
  // leaves a remainder of 0x08000000 when divided by 256 MiB (0x10000000), while 0xF0000000 and
  // 0x10000000 divide evenly and are refused for where they lie.
  const Row rows[] = {
      {"block in the shadowed ROM", 0x000F0000, 0xE0000000, 0, "host.address: the HostBlock at 0x000f0000 lies in"},
      {"block over the caller's stack", 0x0006F000, 0xE0000000, 0,
       "host.address: the HostBlock at 0x0006f000 overlaps"},
      {"block above the RAM", 0x20000000, 0xE0000000, 0, "host.address: the HostBlock at 0x20000000 is outside"},
      {"block in the first page", 0x00000001, 0xE0000000, 0, "host.address: the HostBlock at 0x00000001 lies in"},
      {"window not 256 MiB aligned", 0x00100000, 0xE8000000, 0, "host.ecam_base: 0xe8000000 is not a multiple"},
      {"window over the APIC and flash", 0x00100000, 0xF0000000, 0, "host.ecam_base: the window at 0xf0000000"},
      {"window over the RAM", 0x00100000, 0x10000000, 0, "host.ecam_base: the window at 0x10000000"},
      {"post port of the chipset", 0x00100000, 0xE0000000, 0xCFC, "host.post_port: 0x0cfc belongs to the machine"},
      {"post port of the report", 0x00100000, 0xE0000000, 0xE9, "host.post_port: 0x00e9 belongs"},
      {"post port of the console's data", 0x00100000, 0xE0000000, 0x3F8,
       "host.post_port: 0x03f8 belongs to the machine, the caller's report port (0x00e9) or its console UART "
       "(0x03f8..0x03ff)"},
      {"post port of the console's scratch", 0x00100000, 0xE0000000, 0x3FF, "host.post_port: 0x03ff belongs"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    sim::Scenario s = minimal();
    s.address = r.address;
    s.host().ecam_base = r.ecam;
    // A port of 0 in the table means the row does not override the post port.
    s.host().post_port_override = r.post_port != 0;
    s.host().post_port = r.post_port;
    // rfind with position 0 can match only at the start, so 0 means the text begins with the
    // message; the exception below may carry it anywhere.
    EXPECT_EQ(qemu::inexpressible(s).rfind(r.message, 0), 0u) << qemu::inexpressible(s);
    try {
      qemu::run(s);
      ADD_FAILURE() << "ran";
    } catch (const sim::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
  // The unedited scenario must pass, or a check that refuses everything would satisfy the rows
  // above.
  EXPECT_EQ(qemu::inexpressible(minimal()), "");
  sim::Scenario models = sim::load_scenario_file(LINKINIT_SOURCE_DIR "/examples/one-socket-one-hub.toml");
  EXPECT_EQ(qemu::inexpressible(models).rfind("[platform]:", 0), 0u);
}

TEST(QemuRefuses, ProcessorAnswersOtherThanQemusAreNamed) {
  sim::Scenario s = minimal();
  // Starting from QEMU's own answers leaves exactly the two fields edited below as differences,
  // expected with apic_id first.
  s.cpu = qemu::qemu_processor();
  EXPECT_TRUE(qemu::cpu_differences(s).empty());
  s.cpu.apic_id = 0x01000000;
  s.cpu.cpuid_b_1[0] = 4;
  const auto d = qemu::cpu_differences(s);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], "apic_id = 0x01000000 (QEMU: 0x00000000)");
  EXPECT_EQ(d[1].rfind("cpuid_b_1 = [0x00000004,", 0), 0u) << d[1];
}

// No child process left behind and nothing left in the temporary directory.
void expect_clean(const fs::path& tmp) {
  // With WNOHANG, waitpid gives 0 for a child still running and a pid for one that ended unreaped;
  // only -1 with ECHILD means there is no child at all. errno has to be read before another call
  // can change it.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // The message is evaluated only when the expectation fails, so the iterator is dereferenced only
  // when the directory has an entry.
  EXPECT_TRUE(fs::is_empty(tmp)) << fs::begin(fs::directory_iterator(tmp))->path();
}

// Points TMPDIR at a fresh directory for as long as the object lives. The destructor also runs
// when a test leaves early through an ASSERT or an exception.
struct PrivateTmp {
  fs::path dir;
  std::string old;
  PrivateTmp() {
    char pattern[] = "/tmp/linkinit-qemu-test-XXXXXX";
    dir = mkdtemp(pattern);
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    if (const char* t = std::getenv("TMPDIR")) old = t;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~PrivateTmp() {
    if (old.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old.c_str(), 1);
    fs::remove_all(dir);
  }
};

TEST(QemuRefuses, MissingQemuIsOneMessage) {
  PrivateTmp tmp;
  qemu::Options o;
  // With no program named in the options, the choice falls to LINKINIT_QEMU, which names a path
  // that is never created.
  o.qemu = "";
  setenv("LINKINIT_QEMU", (tmp.dir / "no-such-qemu").c_str(), 1);
  try {
    qemu::run(minimal(), o);
    ADD_FAILURE() << "ran";
  } catch (const qemu::QemuError& e) {
    EXPECT_NE(std::string(e.what()).find("needs qemu-system-i386"), std::string::npos) << e.what();
  }
  // PrivateTmp puts back TMPDIR only, so this variable is cleared here; otherwise later tests
  // would still be given the missing path.
  unsetenv("LINKINIT_QEMU");
  expect_clean(tmp.dir);
}

// A TMPDIR that cannot hold the machine's files is named as the user set it.
TEST(QemuRefuses, TmpdirThatCannotHoldTheFilesIsNamed) {
  PrivateTmp tmp;
  { std::ofstream f(tmp.dir / "a-file"); }
  const struct {
    fs::path tmpdir;
    const char* message;
  } rows[] = {
      {tmp.dir / "missing", "/missing: cannot make a temporary directory in it: No such file or directory"},
      {tmp.dir / "a-file", "/a-file: cannot make a temporary directory in it: Not a directory"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tmpdir);
    setenv("TMPDIR", r.tmpdir.c_str(), 1);
    qemu::Options o;
    // This program exists but exits at once, so the expected message can come only from making the
    // directory.
    o.qemu = "/bin/false";
    try {
      qemu::run(minimal(), o);
      ADD_FAILURE() << "ran";
    } catch (const qemu::QemuError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("TMPDIR=" + tmp.dir.string(), 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
  setenv("TMPDIR", tmp.dir.c_str(), 1);
  // The test's own file has to go first, since expect_clean wants the directory empty.
  fs::remove(tmp.dir / "a-file");
  expect_clean(tmp.dir);
}

// The caller image is read up to the flash's size: a device that never
// ends is refused as soon as it holds more, as is a short or missing file.
TEST(QemuRefuses, CallerImageOtherThanTheFlashIsOneMessage) {
  PrivateTmp tmp;
  // Kept beside the private directory, not in it, because expect_clean runs after every row. The
  // name builds on the unique one from mkdtemp.
  const fs::path short_image = tmp.dir.parent_path() / (tmp.dir.filename().string() + "-short.bin");
  {
    std::ofstream f(short_image, std::ios::binary);
    f << std::string(100, '\x90');
  }
  struct Row {
    std::string image;
    const char* message;
  };
  const Row rows[] = {
      {"/dev/zero", "/dev/zero: expected a 64 KiB flash image (65536 bytes); it holds more"},
      {short_image.string(), "-short.bin: expected a 64 KiB flash image (65536 bytes); it holds 100 bytes"},
      {(tmp.dir / "none.bin").string(), "none.bin: no example caller image"},
      {tmp.dir.string(), ": is a directory, expected the example caller's flash image"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.image);
    qemu::Options o;
    o.qemu = "/bin/false";  // never started: the image is refused first
    o.image = r.image;
    try {
      qemu::run(minimal(), o);
      ADD_FAILURE() << "ran";
    } catch (const qemu::QemuError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
    expect_clean(tmp.dir);
  }
  fs::remove(short_image);
}

// A program that never opens the monitor, and a real QEMU given too little
// time: both are killed and reaped, their files removed.
TEST(QemuRefuses, HangingQemuIsKilledAndItsFilesRemoved) {
  PrivateTmp tmp;
  const fs::path fake = tmp.dir.parent_path() / (tmp.dir.filename().string() + "-fake-qemu");
  {
    std::ofstream f(fake);
    // exec makes the sleep take over the shell's process, so killing that one pid ends it; a sleep
    // started as the shell's child would outlive the kill.
    f << "#!/bin/sh\nexec sleep 600\n";
  }
  fs::permissions(fake, fs::perms::owner_all);
  qemu::Options o;
  o.qemu = fake.string();
  o.timeout = std::chrono::milliseconds(300);
  try {
    qemu::run(minimal(), o);
    ADD_FAILURE() << "ran";
  } catch (const qemu::QemuError& e) {
    EXPECT_NE(std::string(e.what()).find("did not open its monitor in time"), std::string::npos) << e.what();
  }
  fs::remove(fake);
  expect_clean(tmp.dir);

  // The skip comes this late because the half above needs no real QEMU.
  if (qemu::find_qemu().empty()) GTEST_SKIP() << "qemu-system-i386 is not installed: the real QEMU half is not tested";
  o.qemu.clear();
  o.timeout = std::chrono::milliseconds(1);
  EXPECT_THROW(qemu::run(minimal(), o), qemu::QemuError);
  expect_clean(tmp.dir);
}

// Each kind of difference is the first one named.
TEST(QemuCompare, FirstDifferenceNamesThePostCodeBlockByteOrRegister) {
  // No QEMU is needed: the result is filled from the native call, then each copy is altered in one
  // place.
  const sim::Scenario s = minimal();
  const qemu::NativeCall n = qemu::run_native(s);
  qemu::Result q;
  q.stop = n.result.stop;
  q.ports = n.result.ports;
  q.block = n.result.block;
  q.changes = n.changes;
  // The unaltered copy must compare equal, or a later message could name some other difference.
  // The two checks after it guard ports[1] and changes.back().
  ASSERT_EQ(qemu::first_difference(q, n), "");
  ASSERT_GE(q.ports.size(), 2u);
  ASSERT_FALSE(q.changes.empty());

  qemu::Result post = q;
  // Index 1 is reported as post code 2, as the message counts from one. Flipping bits guarantees a
  // different value whatever the original was.
  post.ports[1].value ^= 0xFF;
  EXPECT_EQ(qemu::first_difference(post, n).rfind("post code 2: QEMU", 0), 0u) << qemu::first_difference(post, n);
  qemu::Result shorter = q;
  shorter.ports.pop_back();
  EXPECT_NE(qemu::first_difference(shorter, n).find("QEMU none"), std::string::npos);
  qemu::Result ending = q;
  ending.stop = sim::Stop::kSpin;
  EXPECT_EQ(qemu::first_difference(ending, n).rfind("the call ended in spin in QEMU", 0), 0u);
  qemu::Result block = q;
  block.block[0x593] ^= 1;
  EXPECT_EQ(qemu::first_difference(block, n).rfind("HostBlock offset 0x593:", 0), 0u);
  qemu::Result reg = q;
  // Only the last change differs, so its number counted from one equals the size: of five changes,
  // index 4 is reported as 5.
  reg.changes.back().after ^= 1;
  EXPECT_EQ(qemu::first_difference(reg, n).rfind("register change " + std::to_string(q.changes.size()), 0), 0u)
      << qemu::first_difference(reg, n);
}

}  // namespace
