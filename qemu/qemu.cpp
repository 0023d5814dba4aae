/*
 * Finds QEMU, gathers its command line, runs it as a child process and talks to it over a QMP
 * socket in a temporary directory. Arguments collect in argv_ until start forks, connects and
 * negotiates; from then on requests go through command, which takes answers from read_line. pid_
 * and qmp_ are -1 while there is no process or connection, and both running and kill_now reset
 * pid_ once the child is reaped.
 */
#include "qemu/qemu.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "qemu/window.h"

namespace qemu {

namespace fs = std::filesystem;

namespace {

// Never negative, because poll takes a negative timeout as no limit. A passed deadline gives 0, so
// poll still reports bytes that have already arrived.
int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

std::string first_lines(const fs::path& file) {
  std::ifstream in(file);
  std::string line, out;
  for (int n = 0; n < 3 && std::getline(in, line); ++n) out += (out.empty() ? "" : "; ") + line;
  return out;
}

}  // namespace

std::string find_qemu() {
  // A non-empty LINKINIT_QEMU is final: when it names nothing executable the result is empty and
  // PATH is not searched.
  if (const char* env = std::getenv("LINKINIT_QEMU"); env && *env) return access(env, X_OK) == 0 ? env : "";
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current directory, so ":/usr/bin" tries ./qemu-system-i386
    // first.
    const fs::path p = fs::path(dir.empty() ? "." : dir) / "qemu-system-i386";
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  const bool given = tmp && *tmp;
  std::string pattern = (fs::path(given ? tmp : "/tmp") / "linkinit-qemu-XXXXXX").string();
  // Name the folder the user can fix, not the random name inside it.
  if (!mkdtemp(pattern.data()))
    throw QemuError(std::string(given ? "TMPDIR=" : "") + (given ? tmp : "/tmp") +
                    ": cannot make a temporary directory in it: " + std::strerror(errno));
  path_ = pattern;
}

TempDir::~TempDir() { empty_now(); }

void TempDir::empty_now() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which the destructor relies
  // on; a second call finds nothing to remove.
  fs::remove_all(path_, ec);
}

// Only a reference to dir is kept, so the TempDir must outlive the machine.
Machine::Machine(std::string program, const TempDir& dir) : dir_(dir) {
  argv_ = {std::move(program), "-M",       "q35",  "-cpu",     "max",  "-smp",       "1",      "-m", "512",
           "-nodefaults",      "-display", "none", "-monitor", "none", "-no-reboot", "-accel", "tcg"};
}

Machine::~Machine() {
  kill_now();
  if (qmp_ >= 0) close(qmp_);
}

// -bios takes a bare path, not an option list, so commas are not doubled here.
void Machine::flash(const std::string& image) { args({"-bios", image}); }

void Machine::allow_reboot() { argv_.erase(std::remove(argv_.begin(), argv_.end(), "-no-reboot"), argv_.end()); }

void Machine::capture_port(uint16_t port, const std::string& file) {
  // The counter is shared with serial_to, so ids run port0, port1 and so on without a clash.
  const std::string id = "port" + std::to_string(chardevs_++);
  char iobase[16];
  std::snprintf(iobase, sizeof iobase, "0x%x", port);
  args({"-chardev", "file,id=" + id + ",path=" + option_value(file), "-device",
        std::string("isa-debugcon,iobase=") + iobase + ",chardev=" + id});
}

void Machine::serial_to(const std::string& file) {
  const std::string id = "port" + std::to_string(chardevs_++);
  args({"-chardev", "file,id=" + id + ",path=" + option_value(file), "-serial", "chardev:" + id});
}

void Machine::load(const std::string& file, uint32_t addr) {
  args({"-device", "loader,file=" + option_value(file) + ",addr=" + std::to_string(addr) + ",force-raw=on"});
}

void Machine::args(const std::vector<std::string>& more) { argv_.insert(argv_.end(), more.begin(), more.end()); }

void Machine::start(Clock::time_point deadline) {
  const fs::path sock = dir_ / "qmp.sock", log = dir_ / "qemu.log";
  // The monitor's arguments go into a copy, so command_line() does not show them.
  std::vector<std::string> argv = argv_;
  argv.insert(argv.end(), {"-chardev", "socket,id=qmp,server=on,wait=off,path=" + option_value(sock.string()), "-mon",
                           "chardev=qmp,mode=control"});
  std::vector<char*> cargv;
  // These pointers reach into argv's strings, which must stay unchanged until execv.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw QemuError(std::string("cannot start QEMU: ") + std::strerror(errno));
  if (pid_ == 0) {
    // QEMU goes when this process goes, whatever ends it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int in = open("/dev/null", O_RDONLY), out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execv(cargv[0], cargv.data());
    // Reached only when execv fails. With stderr on the log, the parent can quote this message;
    // _exit skips the exit handlers and buffered output inherited from the parent.
    std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(errno));
    _exit(127);
  }

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (sock.string().size() >= sizeof addr.sun_path) throw QemuError("the temporary directory's path is too long");
  std::memcpy(addr.sun_path, sock.c_str(), sock.string().size() + 1);
  while (true) {
    // Tested before the deadline, so a QEMU that has exited is reported with its own message
    // rather than as a timeout.
    if (!running()) throw QemuError("QEMU did not start: " + first_lines(log));
    if (Clock::now() >= deadline) throw QemuError("QEMU did not open its monitor in time");
    qmp_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (qmp_ >= 0 && connect(qmp_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    if (qmp_ >= 0) close(qmp_);
    // The socket cannot be reached until QEMU listens on it, so early connects fail and are
    // retried on a fresh descriptor.
    qmp_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  read_line(deadline);  // the greeting
  // QMP accepts no other command until capabilities are negotiated.
  command("qmp_capabilities", nullptr, deadline);
}

std::string Machine::read_line(Clock::time_point deadline) {
  while (true) {
    // One read may bring several lines or part of one, and what is left stays in buffer_. An event
    // and an answer that arrive together are returned by two calls with no second poll.
    if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    pollfd p{qmp_, POLLIN, 0};
    const int r = poll(&p, 1, ms_until(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw QemuError("QEMU's monitor did not answer in time");
    char buf[4096];
    const ssize_t n = read(qmp_, buf, sizeof buf);
    if (n <= 0) throw QemuError("QEMU closed its monitor");
    buffer_.append(buf, size_t(n));
  }
}

nlohmann::json Machine::command(const std::string& name, const nlohmann::json& arguments, Clock::time_point deadline) {
  nlohmann::json cmd{{"execute", name}};
  if (!arguments.is_null()) cmd["arguments"] = arguments;
  const std::string text = cmd.dump() + "\n";
  if (write(qmp_, text.data(), text.size()) != ssize_t(text.size()))
    throw QemuError("cannot send " + name + " to QEMU's monitor");
  while (true) {
    const nlohmann::json answer = nlohmann::json::parse(read_line(deadline), nullptr, false);
    if (answer.is_discarded()) throw QemuError("QEMU's monitor answered " + name + " with something not JSON");
    // Commands carry no id: the first return or error that arrives is taken as the answer to the
    // one just sent.
    if (answer.contains("return")) return answer["return"];
    if (answer.contains("error"))
      throw QemuError("QEMU refused " + name + ": " + answer["error"].value("desc", answer["error"].dump()));
    // an event: not the answer
  }
}

std::string Machine::hmp(const std::string& line, Clock::time_point deadline) {
  const nlohmann::json r = command("human-monitor-command", {{"command-line", line}}, deadline);
  return r.is_string() ? r.get<std::string>() : std::string();
}

void Machine::stop_and_quit(Clock::time_point deadline) {
  try {
    command("stop", nullptr, deadline);
    command("quit", nullptr, deadline);
  } catch (const QemuError&) {
    // quit may close the monitor before it answers
  }
  // Two seconds at most, less when the deadline is nearer: 500 ms left gives 500 ms.
  const auto grace = std::min(deadline, Clock::now() + std::chrono::seconds(2));
  while (running() && Clock::now() < grace) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill_now();
}

bool Machine::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  // With WNOHANG, waitpid gives 0 while the child lives. Getting its pid reaps it and frees the
  // number for reuse, so pid_ is cleared to keep kill_now from signalling another process.
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Machine::kill_now() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace qemu
