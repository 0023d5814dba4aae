// A board's options compiled into firmware from the scenario that describes
// the board (linkinit options --format c): the example caller built with
// them holds the scenario's bytes and boots in QEMU as the native route
// runs the scenario; and a second, minimal caller boots on the file
// linkinit config-space writes, placed by the arguments it prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "examples/firmware/caller_config.h"
#include "qemu/boot.h"
#include "qemu/window.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool have_qemu() { return !qemu::find_qemu().empty(); }
#define REQUIRE_QEMU() \
  if (!have_qemu()) GTEST_SKIP() << "qemu-system-i386 is not installed: the QEMU route is not tested here"

constexpr uint32_t kFlashBase = 0xFFFF0000;
constexpr size_t kOptionsEnd = offsetof(LinkinitHostBlock, context);

TEST(BoardCaller, HoldsTheScenariosOptionsAndNothingElse) {
  const sim::Scenario s = sim::load_scenario_file(LINKINIT_BOARD_SCENARIO);
  const std::string bin = fixture::read_file(BOARD_CALLER_BIN);
  const std::string syms = fixture::read_file(fs::path(BOARD_CALLER_BIN).replace_extension(".syms"));
  std::istringstream in(syms);
  std::string addr, type, name;
  uint32_t at = 0;
  while (in >> addr >> type >> name)
    if (name == "caller_config") at = uint32_t(std::stoul(addr, nullptr, 16));
  ASSERT_GE(at, kFlashBase);
  ASSERT_LE(at - kFlashBase + sizeof(CallerConfig), bin.size());
  CallerConfig cfg;
  std::memcpy(&cfg, bin.data() + (at - kFlashBase), sizeof cfg);
  const auto* block = reinterpret_cast<const uint8_t*>(&cfg.block);
  for (size_t i = 0; i < sizeof cfg.block; ++i)
    EXPECT_EQ(block[i], i < kOptionsEnd ? s.block[i] : 0) << "HostBlock offset 0x" << std::hex << i;
  // The scenario is one that sets agent, link and rate options, so that the
  // nesting of the initializer is what is compared.
  EXPECT_NE(std::memcmp(&cfg.block.agent_options, std::vector<uint8_t>(sizeof cfg.block.agent_options).data(),
                        sizeof cfg.block.agent_options),
            0);
}

TEST(BoardCaller, BootsInQemuAsTheNativeRouteRunsTheScenario) {
  REQUIRE_QEMU();
  const sim::Scenario s = sim::load_scenario_file(LINKINIT_BOARD_SCENARIO);
  qemu::Options o;
  o.image = BOARD_CALLER_BIN;
  o.image_block = true;
  const qemu::Result q = qemu::run(s, o);
  const qemu::NativeCall n = qemu::run_native(s);
  EXPECT_EQ(q.stop, sim::Stop::kRet);
  EXPECT_FALSE(q.ports.empty());
  EXPECT_EQ(qemu::first_difference(q, n), "");
}

// The arguments the command printed, split as a shell would split a line
// of plain words.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(MinimalCaller, BootsOnTheConfigSpaceFileAsTheNativeRouteRuns) {
  REQUIRE_QEMU();
  const sim::Scenario s = sim::load_scenario_file(LINKINIT_BOARD_SCENARIO);
  const qemu::TempDir dir;
  const fs::path file = dir / "config-space.bin", out = dir / "args.txt", err = dir / "err.txt";
  const std::string cmd = std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit config-space " + LINKINIT_BOARD_SCENARIO +
                          " -o " + file.string() + " >" + out.string() + " 2>" + err.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << fixture::read_file(err);  // NOLINT(cert-env33-c)
  const std::vector<std::string> args = words(fixture::read_file(out));
  ASSERT_EQ(args.size(), 4u) << fixture::read_file(out);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(uint64_t(st.st_size), uint64_t(256) << 20);
  EXPECT_LE(uint64_t(st.st_blocks) * 512, qemu::window_buses(s).count() * qemu::kBusSize + (64u << 10));

  qemu::Machine m(qemu::find_qemu(), dir);
  const fs::path post = dir / "post.bin", report = dir / "report.txt", block = dir / "block.bin";
  m.flash(MINIMAL_CALLER_BIN);
  m.capture_port(0x80, post.string());
  m.capture_port(0xE9, report.string());
  m.args(args);
  const auto deadline = qemu::Clock::now() + std::chrono::seconds(60);
  m.start(deadline);
  while (fixture::read_file(report).find("linkinit-minimal: returned") == std::string::npos) {
    ASSERT_TRUE(m.running()) << "QEMU ended before the caller's report";
    ASSERT_LT(qemu::Clock::now(), deadline) << "no report from the minimal caller";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  m.command("stop", nullptr, deadline);
  m.command("pmemsave", {{"val", s.address}, {"size", s.block.size()}, {"filename", block.string()}}, deadline);
  m.stop_and_quit(deadline);

  qemu::Result q;
  q.stop = sim::Stop::kRet;
  for (char c : fixture::read_file(post)) q.ports.push_back({0x80, uint8_t(c)});
  const std::string b = fixture::read_file(block);
  q.block.assign(b.begin(), b.end());
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  qemu::read_window_changes(fd, s, q);
  ::close(fd);
  EXPECT_FALSE(q.changes.empty());
  EXPECT_EQ(qemu::first_difference(q, qemu::run_native(s)), "");
}

}  // namespace
