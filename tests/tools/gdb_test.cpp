// The GDB server of the emulated route, driven by Debian's gdb in batch mode
// and by a bare client that misbehaves: the session a firmware engineer
// runs, and a debugger that goes away, interrupts, or finds its port taken.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "linkinit.h"
#include "tests/tools/run_tool.h"

using ::testing::HasSubstr;

extern char** environ;

namespace {

const std::string kElf = std::string(LINKINIT_BINARY_DIR) + "/module/firmware/firmware.elf";

// A port nothing listens on right now.
uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  socklen_t len = sizeof a;
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0) << std::strerror(errno);
  ::close(fd);
  return ntohs(a.sin_port);
}

// linkinit in the background, its output collected; the destructor never
// leaves it running.
class Background {
 public:
  explicit Background(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(LINKINIT_BINARY_DIR) + "/bin/linkinit");
    int to_out[2], to_err[2];
    EXPECT_EQ(::pipe2(to_out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(to_err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, to_err[1], 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(to_out[1]);
    ::close(to_err[1]);
    out_ = to_out[0];
    err_ = to_err[0];
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  // Reads standard error until it holds text (or the program closed it).
  bool wait_for_stderr(const std::string& text) {
    while (err.find(text) == std::string::npos)
      if (!read_some(err_, err)) return false;
    return true;
  }
  // The exit status once it ends by itself.
  int finish() {
    while (read_some(out_, out)) {
    }
    while (read_some(err_, err)) {
    }
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string out, err;

 private:
  static bool read_some(int fd, std::string& into) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, size_t(n));
    return true;
  }
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

tooltest::Ran run_gdb(const std::string& script) {
  tooltest::TempDir dir;
  const std::string path = dir.write("session.gdb", script);
  std::vector<std::string> args{"gdb", "-batch", "-nx", "-x", path, kElf};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  pid_t pid = -1;
  tooltest::Ran r;
  if (posix_spawnp(&pid, "gdb", &fa, nullptr, argv.data(), environ) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
  ::close(out[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string framed(const std::string& body, int sum_offset = 0) {
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char cs[4];
  std::snprintf(cs, sizeof cs, "%02x", (sum + unsigned(sum_offset)) & 0xFF);
  return "$" + body + "#" + cs;
}

// A debugger client without gdb: framed packets, raw bytes, and a hang-up.
class Client {
 public:
  explicit Client(uint16_t port, bool v6 = false) {
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    const int one = 1;  // each packet goes out as it is written, as gdb sends them
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      a.sin6_addr = in6addr_loopback;
      connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      connected = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
  }
  ~Client() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void raw(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void packet(const std::string& body) { raw(framed(body)); }
  // The body of the next packet the server sends, acknowledged; empty when
  // it hangs up.
  std::string reply() {
    for (;;) {
      const size_t start = buf_.find('$');
      const size_t hash = start == std::string::npos ? start : buf_.find('#', start);
      if (hash != std::string::npos && hash + 2 < buf_.size()) {
        std::string body = buf_.substr(start + 1, hash - start - 1);
        buf_.erase(0, hash + 3);
        raw("+");
        return body;
      }
      if (!fill()) return {};
    }
  }
  // The acknowledgements ('+' or '-') the server sent before its next
  // packet, once it has sent that many (fewer when it hangs up).
  std::string acks(size_t count) {
    std::string got;
    for (;;) {
      while (!buf_.empty() && buf_[0] != '$' && got.size() < count) {
        got.push_back(buf_[0]);
        buf_.erase(0, 1);
      }
      if (got.size() == count || !buf_.empty() || !fill()) return got;
    }
  }
  bool connected = false;

 private:
  bool fill() {
    char b[4096];
    const ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n <= 0) return false;
    buf_.append(b, size_t(n));
    return true;
  }
  int fd_ = -1;
  std::string buf_;
};

// A session on the default platform: the caller's HostBlock printed by the
// C header's names, a breakpoint on a module function by name, the stack
// and a register there, a single step, a stop after a post code and after
// an access to a register, detach; the boot then runs to its end.
TEST(GdbServer, BatchSessionOnTheDefaultPlatform) {
  const uint16_t port = free_port();
  Background boot({"boot", "--gdb", std::to_string(port), "--wait"});
  ASSERT_TRUE(boot.wait_for_stderr("listening on 127.0.0.1:" + std::to_string(port))) << boot.err;
  const tooltest::Ran gdb = run_gdb(
      "set pagination off\n"
      "set confirm off\n"
      "target remote :" +
      std::to_string(port) +
      "\n"
      "print/x ((LinkinitHostBlock *) *(unsigned *) ($esp + 4))->ecam_base\n"
      "print sizeof (LinkinitHostBlock)\n"
      "ptype LinkinitHostBlock\n"
      "break linkinit::probe_agents\n"
      "continue\n"
      "bt\n"
      "info registers eip\n"
      "stepi\n"
      "info registers eip\n"
      "monitor break post a4\n"
      "continue\n"
      "monitor break access 00:14.1+09c\n"
      "continue\n"
      "detach\n");
  ASSERT_EQ(gdb.status, 0) << gdb.out;
  EXPECT_THAT(gdb.out, HasSubstr("$1 = 0xe0000000\n"));  // the platform's ECAM base, from the caller
  EXPECT_THAT(gdb.out, HasSubstr("$2 = " + std::to_string(LINKINIT_HOST_BLOCK_SIZE) + "\n"));
  EXPECT_THAT(gdb.out, testing::ContainsRegex("type = struct LinkinitHostBlock \\{\n +uint32_t ecam_base;"));
  EXPECT_THAT(gdb.out, HasSubstr("LinkinitAgentOptions agent_options[4];"));
  EXPECT_THAT(gdb.out, HasSubstr("Breakpoint 1, linkinit::probe_agents"));
  EXPECT_THAT(gdb.out, HasSubstr("#0  linkinit::probe_agents"));
  EXPECT_THAT(gdb.out, testing::ContainsRegex("#[12] .*run_link_init"));
  EXPECT_THAT(gdb.out, testing::ContainsRegex("eip +0xffff[0-9a-f]+ +0xffff[0-9a-f]+ <linkinit::probe_agents"));
  EXPECT_THAT(gdb.out, HasSubstr("the call stops after post code a4"));
  EXPECT_THAT(gdb.out, testing::ContainsRegex("post code a4: out8 0080 := a4 by the instruction at 0xffff[0-9a-f]+ "
                                              "\\(linkinit::report_progress_code\\+0x[0-9a-f]+\\)"));
  EXPECT_THAT(gdb.out, testing::ContainsRegex("access to 00:14.1\\+09c: wr32 00:14.1\\+09c := a4000000 \\(address "
                                              "0xe00a109c\\) by the instruction at 0xffff[0-9a-f]+ \\(linkinit::"));
  EXPECT_THAT(gdb.out, HasSubstr("SIGTRAP"));
  EXPECT_THAT(gdb.out, HasSubstr("detached"));
  // The two eip lines differ: the step moved on.
  const size_t first = gdb.out.find("eip "), second = gdb.out.find("eip ", first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_NE(gdb.out.substr(first, 30), gdb.out.substr(second, 30));
  EXPECT_EQ(boot.finish(), 0) << boot.err;
  EXPECT_THAT(boot.out, HasSubstr("call 3"));
  EXPECT_THAT(boot.err, HasSubstr("the debugger detached; the call runs on without it"));
}

// The manual's gdb session, run as it is written there: its linkinit and
// gdb command lines, each "(gdb) " command, and each line it shows in
// between found in gdb's output in that order (an address may differ,
// "..." stands for anything).
TEST(GdbServer, TheManualsSessionRunsAsShown) {
  const std::string manual = tooltest::read_file(tooltest::source_path("docs/manual.md"));
  const size_t section = manual.find("### Debugging the image with gdb");
  ASSERT_NE(section, std::string::npos);
  const size_t begin = manual.find("```sh\n", section), end = manual.find("```\n", begin + 6);
  ASSERT_NE(end, std::string::npos);
  const std::vector<std::string> lines = tooltest::lines_of(manual.substr(begin + 6, end - begin - 6));
  ASSERT_GE(lines.size(), 3u);
  const std::string boot_line = "build/bin/linkinit boot --gdb 1234 --wait &";
  ASSERT_EQ(lines[0], boot_line);
  ASSERT_EQ(lines[1], "gdb build/module/firmware/firmware.elf -ex 'target remote :1234'");
  std::string script;
  std::vector<std::string> shown;
  for (size_t i = 2; i < lines.size(); ++i) {
    if (lines[i].rfind("(gdb) ", 0) == 0) {
      std::string command = lines[i].substr(6);
      if (const size_t comment = command.find("  #"); comment != std::string::npos) command.erase(comment);
      while (!command.empty() && command.back() == ' ') command.pop_back();
      script += command + "\n";
      continue;
    }
    // The line as a pattern: its text literally, any address, "..." anything.
    std::string pattern;
    for (size_t at = 0; at < lines[i].size();) {
      if (lines[i].compare(at, 3, "...") == 0) {
        pattern += ".*";
        at += 3;
      } else if (lines[i].compare(at, 2, "0x") == 0) {
        pattern += "0x[0-9a-f]+";
        at += 2;
        while (at < lines[i].size() && std::isxdigit(static_cast<unsigned char>(lines[i][at]))) ++at;
      } else {
        if (std::strchr("\\^$.|?*+()[]{}", lines[i][at])) pattern += '\\';
        pattern += lines[i][at++];
      }
    }
    shown.push_back(pattern);
  }
  const uint16_t port = free_port();
  Background boot({"boot", "--gdb", std::to_string(port), "--wait"});
  ASSERT_TRUE(boot.wait_for_stderr("listening on")) << boot.err;
  const tooltest::Ran gdb =
      run_gdb("set pagination off\nset confirm off\ntarget remote :" + std::to_string(port) + "\n" + script);
  ASSERT_EQ(gdb.status, 0) << gdb.out;
  size_t from = 0;
  for (const std::string& pattern : shown) {
    std::smatch m;
    const std::string rest = gdb.out.substr(from);
    ASSERT_TRUE(std::regex_search(rest, m, std::regex("(^|\n)" + pattern + "\n")))
        << "the manual shows a line matching " << pattern << " after what came before; gdb printed:\n"
        << gdb.out;
    from += size_t(m.position(0) + m.length(0)) - 1;
  }
  EXPECT_EQ(boot.finish(), 0) << boot.err;
}

// At the bench: write, read and access watchpoints on the RAM the call
// touches (its argument on the stack, fields of the HostBlock by the C
// header's names), each stopping after the instruction that made the
// access; the configuration window read from the register file.
TEST(GdbServer, WatchpointsAndTheConfigurationWindow) {
  const uint16_t port = free_port();
  Background boot({"boot", "--gdb", std::to_string(port), "--wait"});
  ASSERT_TRUE(boot.wait_for_stderr("listening on")) << boot.err;
  const tooltest::Ran gdb = run_gdb("set pagination off\nset confirm off\ntarget remote :" + std::to_string(port) +
                                    "\n"
                                    "set $hb = (LinkinitHostBlock *) *(unsigned *) ($esp + 4)\n"
                                    "set $arg = (unsigned *) ($esp + 4)\n"
                                    "awatch *$arg\n"
                                    "continue\n"
                                    "delete\n"
                                    "rwatch $hb->ecam_base\n"
                                    "continue\n"
                                    "delete\n"
                                    "watch $hb->result_flags\n"
                                    "continue\n"
                                    "delete\n"
                                    "print/x *(unsigned short *) 0xe00a0002\n"
                                    "detach\n");
  ASSERT_EQ(gdb.status, 0) << gdb.out;
  const char* const says[] = {
      "Hardware access \\(read/write\\) watchpoint 1: \\*\\$arg\n\nValue = 1048576\n",
      "Hardware read watchpoint 2: \\$hb->ecam_base\n\nValue = 3758096384\n.* in linkinit::init_context",
      "Hardware watchpoint 3: \\$hb->result_flags\n\nOld value = 0\nNew value = 262\n",
      "\\$1 = 0x3c20\n",  // I/O hub 0's device ID at 00:14.0+002, as the boot reports it
  };
  for (const char* s : says) EXPECT_THAT(gdb.out, testing::ContainsRegex(s));
  EXPECT_EQ(boot.finish(), 0) << boot.err;
  EXPECT_THAT(boot.out, HasSubstr("call 3"));

  // The debugger's reads of the window are no access of the call: the trace
  // is the one of the same call without a debugger.
  const std::string scenario = tooltest::example("default-platform.toml");
  const tooltest::Ran alone = tooltest::run_linkinit({"trace", scenario, "--route", "emulated"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  const uint16_t port2 = free_port();
  Background traced({"trace", scenario, "--gdb", std::to_string(port2), "--wait"});
  ASSERT_TRUE(traced.wait_for_stderr("listening on")) << traced.err;
  const tooltest::Ran reads = run_gdb("set pagination off\ntarget remote :" + std::to_string(port2) +
                                      "\nbreak linkinit::probe_agents\ncontinue\nx/64xw 0xe00a0000\n"
                                      "x/4xw 0xe00a1090\ncontinue\n");
  EXPECT_EQ(reads.status, 0) << reads.out;
  EXPECT_THAT(reads.out, testing::ContainsRegex("0xe00a0000:\\s+0x3c20[0-9a-f]{4}\\s"));
  EXPECT_EQ(traced.finish(), 0) << traced.err;
  EXPECT_EQ(traced.out, alone.out);
}

// How a call ends, seen from gdb: a stray write or a fetch outside the
// flash stops it with SIGSEGV at the instruction that made it (the run
// the debugger changed, not a replay without its changes), the fatal loop
// with SIGTRAP there, a kill ends the call as a failure at the instruction
// where it stood. The boot's report names the same instruction.
TEST(GdbServer, TheDebuggerStopsWhereTheCallEnded) {
  const std::string fatal = tooltest::example("fatal-hub-link-missing.toml");
  struct Case {
    const char* what;
    std::vector<std::string> boot;
    std::string session;
    std::vector<std::string> gdb_says;  // regular expressions
    int status;
    std::string boot_says;   // a regular expression on its standard output
    std::string boot_tells;  // on its standard error
  } cases[] = {
      {"a stray write in a string instruction",
       {"boot"},
       "break linkinit::clear_bytes\ncontinue\nset $esi = 0x30000000\ncontinue\nx/i $pc\ncontinue\n",
       {"32-bit write of 0x00000000 to 0x30000000, where nothing is mapped, at the instruction at 0xffff[0-9a-f]+ "
        "\\(linkinit::clear_bytes\\+0x[0-9a-f]+\\)",
        "Program received signal SIGSEGV", "=> 0xffff[0-9a-f]+ <[^>]*clear_bytes[^>]*>:\\s+rep stos",
        "Program terminated with signal SIGSEGV"},
       1,
       "the instruction at 0xffff[0-9a-f]+ \\(linkinit::clear_bytes\\+0x",
       "gdb: 32-bit write of 0x00000000 to 0x30000000"},
      {"a fetch outside the flash",
       {"boot"},
       "set $eip = 0x30000000\ncontinue\ninfo registers eip\ncontinue\n",
       {"instruction fetch from 0x30000000, outside the flash, reached from the instruction at 0xffff8000 "
        "\\(run_link_init\\)",
        "Program received signal SIGSEGV", "eip +0x30000000 ", "Program terminated with signal SIGSEGV"},
       1,
       "instruction fetch from 0x30000000, outside the flash",
       "gdb: instruction fetch"},
      {"the fatal loop",
       {"boot", fatal},
       "continue\nbt\ninfo registers eip\ncontinue\n",
       {"the call ended in its fatal loop at 0xffff[0-9a-f]+ \\(linkinit::fatal_halt\\+0x[0-9a-f]+\\)",
        "Program received signal SIGTRAP", "#1 .* in linkinit::discover_links",
        "eip +0xffff[0-9a-f]+ +0xffff[0-9a-f]+ <linkinit::fatal_halt", "exited normally"},
       3,
       "ended +spin",
       "gdb: the call ended in its fatal loop"},
      {"a kill",
       {"boot"},
       "break linkinit::probe_agents\ncontinue\nkill\n",
       {"Breakpoint 1, linkinit::probe_agents", "killed"},
       1,
       "the debugger killed the call, at the instruction at 0xffff[0-9a-f]+ \\(linkinit::probe_agents\\+0x",
       "gdb: the debugger killed the call; the call ends here, as a failure"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const uint16_t port = free_port();
    std::vector<std::string> args = k.boot;
    args.insert(args.end(), {"--gdb", std::to_string(port), "--wait"});
    Background boot(args);
    ASSERT_TRUE(boot.wait_for_stderr("listening on")) << boot.err;
    const tooltest::Ran gdb =
        run_gdb("set pagination off\nset confirm off\ntarget remote :" + std::to_string(port) + "\n" + k.session);
    EXPECT_EQ(gdb.status, 0) << gdb.out;
    for (const std::string& says : k.gdb_says) EXPECT_THAT(gdb.out, testing::ContainsRegex(says));
    EXPECT_EQ(boot.finish(), k.status) << boot.err;
    EXPECT_THAT(boot.out, testing::ContainsRegex(k.boot_says));
    EXPECT_THAT(boot.err, HasSubstr(k.boot_tells));
    EXPECT_THAT(boot.out, testing::Not(HasSubstr("init_scratch_register")));
  }
}

// A client that hangs up while the call is stopped, one that interrupts a
// running call and then vanishes: the boot goes on to its end each time.
TEST(GdbServer, InterruptAndHangUpLeaveTheBootRunning) {
  for (const bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "interrupt, then hang up" : "hang up while stopped");
    const uint16_t port = free_port();
    Background boot({"boot", "--gdb", "127.0.0.1:" + std::to_string(port), "--wait"});
    ASSERT_TRUE(boot.wait_for_stderr("listening on")) << boot.err;
    {
      Client c(port);
      ASSERT_TRUE(c.connected);
      c.packet("?");
      EXPECT_EQ(c.reply(), "T05thread:1;");
      c.packet("g");
      const std::string regs = c.reply();
      ASSERT_EQ(regs.size(), 16u * 8);
      EXPECT_EQ(regs.substr(8 * 8, 8), "0080ffff");  // eip at run_link_init, the flash base
      c.packet("m0,4");                              // nothing is mapped at 0: an error, not an access
      EXPECT_EQ(c.reply(), "E14");
      if (interrupt) {
        c.packet("c");
        c.raw("\x03");
        EXPECT_EQ(c.reply(), "T02thread:1;");
      }
    }
    EXPECT_EQ(boot.finish(), 0) << boot.err;
    EXPECT_THAT(boot.err, HasSubstr("gdb: the debugger disconnected; the call runs on without it"));
    EXPECT_THAT(boot.out, HasSubstr("call 3"));
  }
}

// The client is input like any other: a packet with a wrong checksum, one
// longer than the PacketSize the server advertises (ended or not), a resume
// it cannot carry out; each is refused and nothing of it is done. After
// each, the call is still stopped where it was and the memory unchanged.
// The server listens on IPv6's loopback.
TEST(GdbServer, RefusesPacketsItCannotTrust) {
  const uint16_t port = free_port();
  Background boot({"boot", "--gdb", "[::1]:" + std::to_string(port), "--wait"});
  ASSERT_TRUE(boot.wait_for_stderr("listening on [::1]:" + std::to_string(port))) << boot.err;
  Client c(port, true);
  ASSERT_TRUE(c.connected);
  c.packet("qSupported:swbreak+");
  EXPECT_EQ(c.acks(1), "+");
  EXPECT_THAT(c.reply(), HasSubstr("PacketSize=4000;"));
  c.packet("p8");
  const std::string eip = c.reply();
  c.packet("p4");
  const std::string esp = c.reply();
  ASSERT_EQ(esp.size(), 8u);
  char below[16];  // 32 bytes below the stack pointer, little-endian in the reply
  std::snprintf(
      below, sizeof below, "%x",
      unsigned(std::stoul(esp.substr(6, 2) + esp.substr(4, 2) + esp.substr(2, 2) + esp.substr(0, 2), nullptr, 16) -
               32));
  const std::string read = "m" + std::string(below) + ",4";
  c.packet(read);
  const std::string before = c.reply();
  ASSERT_EQ(before.size(), 8u);
  ASSERT_NE(before, "deadbeef");
  const std::string write = "M" + std::string(below) + ",4:deadbeef";

  const size_t limit = 0x4000;
  struct Case {
    const char* what;
    std::string sent;
    std::string acks;  // what the server acknowledges with
    bool reply;        // a reply follows
    std::string says;  // the reply
  } cases[] = {
      {"a write with a wrong checksum", framed(write, 1), "-", false, ""},
      {"a checksum that is not hexadecimal", "$g#zz", "-", false, ""},
      {"a packet one longer than PacketSize", framed(std::string(limit + 1, 'm')), "-", false, ""},
      {"a packet that never ends, then a good one", "$" + std::string(3 * limit, 'm') + framed("?"), "-+", true,
       "T05thread:1;"},
      {"a packet of PacketSize, not served", framed("qL" + std::string(limit - 2, 'x')), "+", true, ""},
      {"a vCont action it does not list", framed("vCont;x"), "+", true, "E01"},
      {"a vCont of two default actions", framed("vCont;c;s"), "+", true, "E01"},
      {"a vCont of no action", framed("vCont"), "+", true, "E01"},
      {"a vCont for another thread only", framed("vCont;c:2"), "+", true, "E01"},
      {"a continue at an address that is not one", framed("czz"), "+", true, "E01"},
      {"a step with a signal that is not one", framed("S1g"), "+", true, "E01"},
      {"an interrupt while stopped", "\x03", "", false, ""},
      {"a watchpoint on the flash", framed("Z2,ffff8000,4"), "+", true, "E01"},
      {"a watchpoint on the configuration window", framed("Z3,e0000000,4"), "+", true, "E01"},
      {"a watchpoint of no bytes", framed("Z4," + std::string(below) + ",0"), "+", true, "E01"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c.raw(k.sent);
    EXPECT_EQ(c.acks(k.acks.size()), k.acks);
    if (k.reply) {
      EXPECT_EQ(c.reply(), k.says);
    }
    c.packet("?");
    EXPECT_EQ(c.acks(1), "+");
    EXPECT_EQ(c.reply(), "T05thread:1;");
    c.packet(read);
    EXPECT_EQ(c.reply(), before);
    c.packet("p8");
    EXPECT_EQ(c.reply(), eip);
  }
  // The debugger's '-' asks for the last packet again.
  c.packet(read);
  EXPECT_EQ(c.reply(), before);
  c.raw("-");
  EXPECT_EQ(c.reply(), before);
  // The same write with its checksum right is carried out.
  c.packet(write);
  EXPECT_EQ(c.acks(1), "+");
  EXPECT_EQ(c.reply(), "OK");
  c.packet(read);
  EXPECT_EQ(c.reply(), "deadbeef");
  // The boot returns from each call: the debugger hears it exit.
  c.packet("M" + std::string(below) + ",4:" + before);
  EXPECT_EQ(c.reply(), "OK");
  c.packet("vCont;c:1");
  EXPECT_EQ(c.reply(), "W00");
  EXPECT_EQ(boot.finish(), 0) << boot.err;
  EXPECT_THAT(boot.out, HasSubstr("call 3"));
}

TEST(GdbServer, RefusesATakenPortAndABadAddress) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  const std::string scenario = tooltest::source_path("examples/register-file/two-sockets-two-hubs.toml");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"boot", "--gdb", port}, "--gdb 127.0.0.1:" + port + ": cannot listen: Address already in use"},
      {{"trace", scenario, "--gdb", "12x4"}, "--gdb 12x4: expected [HOST:]PORT"},
      {{"trace", scenario, "--gdb", "1234", "--route", "native"}, "--gdb debugs the firmware image"},
      {{"boot", "--wait"}, "--wait requires --gdb"},
      {{"boot", "--gdb", "", "--wait"}, "--gdb got an empty address: expected [HOST:]PORT"},
      {{"boot", "--gdb", "::1:" + port}, "--gdb ::1:" + port + ": expected [HOST:]PORT"},
      {{"boot", "--gdb", "[::1]"}, "--gdb [::1]: expected [HOST:]PORT"},
      {{"boot", "--gdb", "[::1:" + port}, "--gdb [::1:" + port + ": expected [HOST:]PORT"},
      {{"boot", "--gdb", "[]:" + port}, "--gdb []:" + port + ": expected [HOST:]PORT"},
      {{"boot", "--gdb", "127.0.0.1:"}, "--gdb 127.0.0.1:: expected [HOST:]PORT"},
      {{"boot", "--gdb", "65536"}, "--gdb 65536: expected [HOST:]PORT"},
  };
  for (const Case& c : cases) {
    const tooltest::Ran r = tooltest::run_linkinit(c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_EQ(r.out, "");
  }
  ::close(fd);
}

}  // namespace
