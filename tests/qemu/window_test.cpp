// The file behind the configuration window: sparse, holding what the
// register file gives and all ones for the empty slots of every bus the
// call reaches; and the route's temporary files, which a comma in $TMPDIR
// cannot turn into QEMU options and which no ending signal leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "qemu/boot.h"
#include "qemu/window.h"
#include "sim/engine/trace.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> register_file_examples() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(LINKINIT_SOURCE_DIR "/examples/register-file"))
    if (e.path().extension() == ".toml") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

fs::path fresh_dir(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
  return mkdtemp(pattern.data());
}

// Every bus the native call reads or writes is one the file holds, so that
// QEMU answers an empty slot with all ones there as the simulator does.
TEST(QemuWindow, HoldsEveryBusTheCallReaches) {
  for (const fs::path& p : register_file_examples()) {
    const sim::Scenario s = sim::load_scenario_file(p.string());
    const auto buses = qemu::window_buses(s);
    for (const sim::Event& e : qemu::run_native(s).result.trace)
      if (e.kind == sim::Event::kCfgRead || e.kind == sim::Event::kCfgWrite) {
        EXPECT_TRUE(buses.test(sim::bdf_bus(e.bdf))) << p.filename() << ": bus " << sim::bdf_bus(e.bdf);
      }
  }
}

TEST(QemuWindow, IsSparseAndHoldsTheRegisters) {
  const sim::Scenario s =
      sim::load_scenario_file(LINKINIT_SOURCE_DIR "/examples/register-file/two-sockets-two-hubs.toml");
  const fs::path dir = fresh_dir("linkinit-window");
  const fs::path file = dir / "window.bin";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(qemu::write_window(fd, s));
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), uint64_t(256) << 20);
  const uint64_t held = qemu::window_buses(s).count();
  EXPECT_LE(uint64_t(st.st_blocks) * 512, held * qemu::kBusSize + (64u << 10)) << held << " buses held";

  struct Probe {
    unsigned bus, dev, fn, off;
    uint32_t want;
  };
  std::vector<Probe> probes;
  for (sim::Bdf b : s.regs.functions())
    for (unsigned off : {0x000u, 0x008u, 0x09Cu})
      probes.push_back({sim::bdf_bus(b), sim::bdf_dev(b), sim::bdf_fn(b), off, s.regs.read32(b, off)});
  probes.push_back({0, 31, 7, 0, 0xFFFFFFFFu});    // an empty slot on I/O hub 0's bus
  probes.push_back({0xFF, 0, 7, 0, 0xFFFFFFFFu});  // an empty function of socket 0's device
  unsigned hole = 0;
  while (qemu::window_buses(s).test(hole)) ++hole;
  probes.push_back({hole, 0, 0, 0, 0u});  // a bus no agent sits on: a hole
  for (const Probe& p : probes) {
    uint32_t v = 0;
    const off_t at = off_t(uint64_t(p.bus) << 20 | p.dev << 15 | p.fn << 12 | p.off);
    ASSERT_EQ(::pread(fd, &v, 4, at), 4);
    EXPECT_EQ(v, p.want) << std::hex << p.bus << ":" << p.dev << "." << p.fn << "+" << p.off;
  }
  ::close(fd);
  fs::remove_all(dir);
}

TEST(QemuWindow, OptionValuesDoubleTheirCommas) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"/tmp/plain", "/tmp/plain"}, {"/tmp/a,b", "/tmp/a,,b"}, {"/x,share=off,,", "/x,,share=off,,,,"}};
  for (const auto& c : cases) EXPECT_EQ(qemu::option_value(c.in), c.out) << c.in;
}

bool have_qemu() { return !qemu::find_qemu().empty(); }

// A $TMPDIR whose name holds commas and what would read as QEMU options
// after them: the call runs as it does anywhere else.
TEST(QemuWindow, ACommaInTmpdirIsPartOfThePath) {
  if (!have_qemu()) GTEST_SKIP() << "qemu-system-i386 is not installed: the QEMU route is not tested here";
  const fs::path base = fresh_dir("linkinit-comma");
  const fs::path tmp = base / "a,share=off,id=x,b";
  fs::create_directory(tmp);
  ASSERT_EQ(::setenv("TMPDIR", tmp.c_str(), 1), 0);
  const sim::Scenario s =
      sim::load_scenario_file(LINKINIT_SOURCE_DIR "/examples/register-file/two-sockets-one-hub.toml");
  const qemu::Result q = qemu::run(s);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(qemu::first_difference(q, qemu::run_native(s)), "");
  EXPECT_TRUE(fs::is_empty(tmp));
  fs::remove_all(base);
}

// linkinit trace --route qemu ended by a signal while QEMU runs the call:
// nothing stays in $TMPDIR. The signals a terminal or a pipeline sends end
// the command the ordinary way (a message and a failing exit status);
// SIGKILL leaves nothing either.
TEST(QemuWindow, NothingStaysInTmpdirAfterASignal) {
  if (!have_qemu()) GTEST_SKIP() << "qemu-system-i386 is not installed: the QEMU route is not tested here";
  const std::string tool = std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit";
  const std::string scenario = LINKINIT_SOURCE_DIR "/examples/register-file/two-sockets-two-hubs.toml";
  // QEMU with its processor held at reset (-S): the call never ends, so the
  // signal always finds QEMU running.
  const fs::path bin = fresh_dir("linkinit-held-qemu");
  const fs::path held = bin / "qemu-held";
  {
    std::FILE* f = std::fopen(held.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "#!/bin/sh\nexec '%s' \"$@\" -S\n", qemu::find_qemu().c_str());
    std::fclose(f);
    fs::permissions(held, fs::perms::owner_all);
  }
  for (int sig : {SIGHUP, SIGQUIT, SIGPIPE, SIGTERM, SIGKILL}) {
    const fs::path tmp = fresh_dir("linkinit-signal");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::setenv("LINKINIT_QEMU", held.c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(tool.c_str(), tool.c_str(), "trace", "--route", "qemu", "--qemu-timeout", "600", scenario.c_str(),
              static_cast<char*>(nullptr));
      _exit(127);
    }
    // The route's directory appears, then goes once QEMU holds its files:
    // QEMU is running the call.
    bool appeared = false, running = false;
    for (int i = 0; i < 60000 && !running; ++i) {
      const bool there = !fs::is_empty(tmp);
      appeared = appeared || there;
      running = appeared && !there;
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      int st = 0;
      if (!running && ::waitpid(pid, &st, WNOHANG) == pid) FAIL() << "linkinit ended before QEMU ran";
    }
    ASSERT_TRUE(running) << "signal " << sig;
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << " ended linkinit without its cleanup";
      EXPECT_NE(WEXITSTATUS(status), 0) << "signal " << sig;
    }
    EXPECT_TRUE(fs::is_empty(tmp)) << "signal " << sig << " left " << fs::directory_iterator(tmp)->path();
    fs::remove_all(tmp);
  }
  fs::remove_all(bin);
}

}  // namespace
