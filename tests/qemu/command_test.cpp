// linkinit trace --route qemu as a user runs it: the post codes and the
// ending as trace lines, the final HostBlock in --host-out, and the native
// route's exit status when the native route agrees.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qemu/boot.h"
#include "sim/engine/trace.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(QemuCommand, TracePrintsThePostCodesAndWritesTheBlock) {
  if (qemu::find_qemu().empty()) GTEST_SKIP() << "qemu-system-i386 is not installed: the QEMU route is not tested here";
  // The exit status is the native route's for the same ending: 3 for the
  // fatal halt, as the native and emulated routes give it.
  struct Row {
    const char* scenario;
    int status;
  };
  const Row rows[] = {
      {"two-sockets-one-hub.toml", 0},
      {"strap-sockets-missing.toml", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    const std::string scenario = std::string(LINKINIT_SOURCE_DIR "/examples/register-file/") + row.scenario;
    char pattern[] = "/tmp/linkinit-qemu-command-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    const std::string cmd = std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit trace " + scenario +
                            " --route qemu --host-out " + (dir / "block.bin").string() + " >" +
                            (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
    // The shell gives the command its redirections, as a user's shell would.
    const int status = std::system(cmd.c_str());  // NOLINT(cert-env33-c)
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.status) << fixture::read_file(dir / "err.txt");

    const qemu::NativeCall n = qemu::run_native(sim::load_scenario_file(scenario));
    std::string want;
    for (const sim::Event& e : n.result.trace)
      if (e.kind == sim::Event::kOut || e.kind == sim::Event::kRet || e.kind == sim::Event::kHlt ||
          e.kind == sim::Event::kSpin)
        want += sim::format_event(e) + "\n";
    const std::string out = fixture::read_file(dir / "out.txt");
    EXPECT_EQ(out.substr(0, want.size()), want);
    EXPECT_NE(out.find("\nchanged "), std::string::npos);
    const std::string block = fixture::read_file(dir / "block.bin");
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), n.result.block);
    const std::string err = fixture::read_file(dir / "err.txt");
    EXPECT_NE(err.find("QEMU's processor answers: apic_base_msr 0xfee00900"), std::string::npos) << err;
    EXPECT_NE(err.find("the native route agrees"), std::string::npos) << err;
    fs::remove_all(dir);
  }
}

}  // namespace
