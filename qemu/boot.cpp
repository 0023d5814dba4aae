#include "qemu/boot.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/records.h"
#include "examples/firmware/caller_config.h"
#include "qemu/window.h"
#include "sim/base/hex.h"
#include "sim/base/program_files.h"
#include "sim/engine/layout.h"

namespace qemu {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFlashSize = 0x10000;
constexpr uint32_t kFlashBase = 0xFFFF0000;
constexpr uint32_t kWindowSize = sim::kConfigWindowSize;
// Below 1 MiB, 0xA0000..0xFFFFF is the legacy video window and the shadowed
// ROM after reset: writes there are dropped.
constexpr uint32_t kLegacyHole = 0x000A0000, kLegacyEnd = 0x00100000;
// The top of the PCI hole below 4 GiB: the I/O APIC, HPET, local APIC and
// flash from here on.
constexpr uint32_t kPciHoleEnd = 0xFEC00000;
// The example caller's own progress codes (examples/firmware/caller.c):
// three before the call, one after it returns.
constexpr uint8_t kCallerPrologue[] = {0x10, 0x11, 0x12};
constexpr uint8_t kCallerReturned = 0x13;
// The example caller's console, a 16550 whose registers take the eight
// ports from this base: a post code written there is the console's.
constexpr uint16_t kCallerUart = LINKINIT_CALLER_UART;

// A file that cannot be opened reads as an empty string, not as an error. wait_for_end relies on
// this while the report does not exist yet; the other callers notice through a size or content
// check.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole of a file this process holds open, from its start.
std::string read_fd(int fd) {
  std::string out;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, size_t(n));
    at += n;
  }
}

// A descriptor closed on every path out.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A memory file, inherited by QEMU so that it can open it by the path
// /proc/PID/fd/N; it needs no space in $TMPDIR and goes with the last
// process that holds it, whatever ends them.
Fd memory_file(const char* name) {
  Fd f(::memfd_create(name, 0));
  if (f.fd < 0) throw QemuError(std::string("cannot make a memory file: ") + std::strerror(errno));
  return f;
}

std::string fd_path(const Fd& f) { return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(f.fd); }

void write_file(const fs::path& p, const void* data, size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  if (!out) throw QemuError("cannot write " + p.string());
}

// The symbol's address in an `llvm-nm -n` map; 0 when it is not there.
uint32_t symbol_in(const std::string& syms, const std::string& name) {
  std::istringstream in(syms);
  std::string addr, type, sym;
  while (in >> addr >> type >> sym)
    if (sym == name) return uint32_t(std::stoul(addr, nullptr, 16));
  // Zero can stand for "not found" because caller_flash refuses any address below kFlashBase.
  return 0;
}

// The flash image for this scenario: the example caller told to take the
// block where the machine placed it, make one call with the output area as
// the scenario gives it, and reach configuration space through the memory
// device.
std::string caller_flash(const std::string& image, const sim::Scenario& s, bool image_block, unsigned calls) {
  // The flash holds 64 KiB: one byte more is enough to refuse anything
  // larger, a device such as /dev/zero included, without reading it all.
  std::string bin(kFlashSize + 1, '\0');
  // A folder opens as a stream of no bytes: say what it is.
  if (fs::is_directory(image)) throw QemuError(image + ": is a directory, expected the example caller's flash image");
  std::ifstream in(image, std::ios::binary);
  if (!in) throw QemuError(image + ": cannot open the example caller image");
  in.read(bin.data(), std::streamsize(bin.size()));
  bin.resize(size_t(in.gcount()));
  if (bin.size() != kFlashSize)
    throw QemuError(image + ": expected a 64 KiB flash image (65536 bytes); it holds " +
                    (bin.size() > kFlashSize ? std::string("more") : std::to_string(bin.size()) + " bytes"));
  const std::string syms_path = fs::path(image).replace_extension(".syms").string();
  const std::string syms = read_file(syms_path);
  const uint32_t at = symbol_in(syms, "caller_config");
  if (at < kFlashBase || at - kFlashBase + sizeof(CallerConfig) > kFlashSize)
    throw QemuError(syms_path + ": no caller_config inside the flash");
  CallerConfig cfg;
  std::memcpy(&cfg, bin.data() + (at - kFlashBase), sizeof cfg);
  if (cfg.magic != CALLER_CONFIG_MAGIC) throw QemuError(image + ": caller_config does not hold the caller's settings");
  cfg.flags = (calls ? 0 : CALLER_ONE_CALL | CALLER_KEEP_OUTPUT) | CALLER_WINDOW_BAR |
              (image_block ? 0 : CALLER_BLOCK_PRELOADED);
  cfg.block_address = s.address;
  cfg.debug_port = kReportPort;
  cfg.max_calls = uint8_t(calls ? calls : 1);
  if (!image_block) std::memcpy(&cfg.block, s.block.data(), sizeof cfg.block);
  std::memcpy(bin.data() + (at - kFlashBase), &cfg, sizeof cfg);
  return bin;
}

}  // namespace

void read_window_changes(int fd, const sim::Scenario& s, Result& r) {
  const std::bitset<kBuses> buses = window_buses(s);
  std::vector<char> now(kBusSize);
  for (unsigned b = 0; b < kBuses; ++b) {
    const std::vector<char> was = window_bus(s, buses, b);
    if (::pread(fd, now.data(), now.size(), off_t(uint64_t(b) * kBusSize)) != ssize_t(now.size()))
      throw QemuError("the configuration space file is short at bus " + std::to_string(b));
    if (std::memcmp(now.data(), was.data(), now.size()) == 0) continue;
    for (unsigned df = 0; df < 256; ++df) {
      const sim::Bdf bdf = sim::Bdf(b << 8 | df);
      const bool exists = s.regs.exists(bdf);
      for (unsigned off = 0; off < sim::RegisterFile::kFunctionSize; off += 4) {
        uint32_t after, before;
        const size_t at = df * sim::RegisterFile::kFunctionSize + off;
        std::memcpy(&after, now.data() + at, 4);
        std::memcpy(&before, was.data() + at, 4);
        if (after != before) (exists ? r.changes : r.kept_writes).push_back({bdf, off, before, after});
      }
    }
  }
}

namespace {

// Compares whole dwords, as read_changes does, so a one-byte write appears on both sides as the
// same dword before and after. first_difference pairs the entries by index, so their order matters
// too.
std::vector<RegisterChange> native_changes(const sim::RegisterFile& before, const sim::RegisterFile& after) {
  std::vector<RegisterChange> out;
  for (sim::Bdf b : after.functions())
    for (unsigned off = 0; off < sim::RegisterFile::kFunctionSize; off += 4) {
      const uint32_t was = before.read32(b, off), now = after.read32(b, off);
      if (was != now) out.push_back({b, off, was, now});
    }
  return out;
}

// "EIP=fffc01b3 EFL=... HLT=1": the instruction pointer and the halt state.
bool parse_registers(const std::string& text, uint32_t& eip, bool& halted) {
  // When either marker is absent the outputs stay untouched and the result is false. The value is
  // taken as the eight hex digits after "EIP=".
  const size_t e = text.find("EIP="), h = text.find("HLT=");
  if (e == std::string::npos || h == std::string::npos) return false;
  eip = uint32_t(std::stoul(text.substr(e + 4, 8), nullptr, 16));
  halted = text.compare(h + 4, 1, "1") == 0;
  return true;
}

// The handler does nothing but set this flag, in a type that a signal handler may write.
// wait_for_end looks at it once per round and throws from ordinary code, so destructors run.
volatile sig_atomic_t interrupted = 0;
void on_signal(int) { interrupted = 1; }

// The signals that end a terminal session or a pipeline end the wait, so
// that QEMU and the temporary files go the ordinary way: SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGPIPE. SIGKILL leaves nothing either: the window and
// the saved block are memory files, and the directory is emptied once QEMU
// has opened what it needs.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
struct SignalGuard {
  struct sigaction old[std::size(kEndingSignals)] = {};
  SignalGuard() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &sa, &old[i]);
  }
  ~SignalGuard() {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) sigaction(kEndingSignals[i], &old[i], nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

// The end of the call: the caller's report after a return, or the
// processor halted, or spinning on the fatal loop's jump to itself. last_eip
// is where the processor was seen last. Across resets the caller halts
// after each reset request until the machine takes it: only a halt seen
// at the same place on several looks in a row is the end.
sim::Stop wait_for_end(Machine& m, const Fd& report, const std::string& flash_bytes, Clock::time_point deadline,
                       std::chrono::milliseconds timeout, uint32_t& last_eip, bool across_resets) {
  const int halt_looks = across_resets ? 5 : 0;
  last_eip = 0;
  int same = 0;
  for (;;) {
    if (interrupted) throw QemuError("interrupted");
    if (Clock::now() >= deadline)
      throw QemuError("the call did not end within " + std::to_string(timeout.count() / 1000.0).substr(0, 4) +
                      " s (processor at " + sim::hex0x(last_eip, 8) + ")");
    if (read_fd(report.fd).find("linkinit-caller: end") != std::string::npos) return sim::Stop::kRet;
    bool halted = false;
    uint32_t eip = 0;
    if (!parse_registers(m.hmp("info registers", deadline), eip, halted))
      throw QemuError("QEMU's info registers gave no EIP");
    const bool in_flash = eip >= kFlashBase && eip - kFlashBase + 1 < kFlashSize;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(flash_bytes.data()) + (in_flash ? eip - kFlashBase : 0);
    same = eip == last_eip ? same + 1 : 0;
    last_eip = eip;
    if (halted && in_flash && same >= halt_looks &&
        read_fd(report.fd).find("linkinit-caller: end") == std::string::npos)
      return sim::Stop::kHlt;
    if (in_flash && at[0] == 0xEB && at[1] == 0xFE && same >= 1) return sim::Stop::kSpin;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// The one statement of QEMU's processor: run_native() installs it for the native side and
// cpu_differences() measures a scenario against it.
sim::CpuState qemu_processor() {
  sim::CpuState c;
  c.apic_base_msr = 0xFEE00900;
  c.apic_id = 0;
  c.cpuid_b_1 = {0x00000000, 0x00000001, 0x00000201, 0x00000000};
  return c;
}

std::string inexpressible(const sim::Scenario& s) {
  if (s.platform) return "[platform]: the QEMU route runs register-file scenarios; chip models run in the simulator";
  const uint64_t a = s.address, end = a + sim::kHostBlockSize;
  if (end > kRamSize)
    return "host.address: the HostBlock at " + sim::hex0x(a, 8) + " is outside QEMU's " +
           std::to_string(kRamSize >> 20) + " MiB of RAM";
  if (a < 0x1000)
    return "host.address: the HostBlock at " + sim::hex0x(a, 8) + " lies in the first page, kept for the machine";
  if (a < kLegacyEnd && end > kLegacyHole)
    return "host.address: the HostBlock at " + sim::hex0x(a, 8) +
           " lies in 0xA0000..0xFFFFF, the video window and shadowed ROM where writes are dropped";
  if (a < kCallerStackTop && end > kCallerStackBase)
    return "host.address: the HostBlock at " + sim::hex0x(a, 8) + " overlaps the caller's stack at " +
           sim::hex0x(kCallerStackBase, 8) + ".." + sim::hex0x(kCallerStackTop - 1, 8);
  const uint32_t ecam = s.host().ecam_base;
  if (ecam % kWindowSize != 0)
    return "host.ecam_base: " + sim::hex0x(ecam, 8) +
           " is not a multiple of 256 MiB, which the memory device standing in for configuration space needs";
  if (ecam < kRamSize || uint64_t(ecam) + kWindowSize > kPciHoleEnd)
    return "host.ecam_base: the window at " + sim::hex0x(ecam, 8) + ".." +
           sim::hex0x(uint64_t(ecam) + kWindowSize - 1, 8) + " is outside the PCI hole " + sim::hex0x(kRamSize, 8) +
           ".." + sim::hex0x(kPciHoleEnd - 1, 8);
  const auto& h = s.host();
  if (h.post_port_override && h.post_port != 0x80) {
    const unsigned p = h.post_port;
    // The machine's own ports: the chipset's configuration and reset
    // ports, the timer, keyboard, CMOS, the caller's report port and the
    // eight registers its console UART decodes.
    const bool taken = p == kReportPort || (p >= kCallerUart && p < kCallerUart + 8) || (p >= 0xCF8 && p <= 0xCFF) ||
                       (p >= 0x70 && p <= 0x71) || (p >= 0x40 && p <= 0x43) || p == 0x60 || p == 0x64 || p == 0x61 ||
                       p == 0x92 || (p >= 0x20 && p <= 0x21) || (p >= 0xA0 && p <= 0xA1) || p == 0xB2 || p == 0xB3 ||
                       (p >= 0x510 && p <= 0x51B) || (p >= 0x600 && p <= 0x67F);
    if (taken)
      return "host.post_port: " + sim::hex0x(p, 4) + " belongs to the machine, the caller's report port (" +
             sim::hex0x(kReportPort, 4) + ") or its console UART (" + sim::hex0x(kCallerUart, 4) + ".." +
             sim::hex0x(kCallerUart + 7u, 4) + ")";
  }
  return {};
}

std::vector<std::string> cpu_differences(const sim::Scenario& s) {
  const sim::CpuState q = qemu_processor();
  std::vector<std::string> out;
  if (s.cpu.apic_base_msr != q.apic_base_msr)
    out.push_back("apic_base_msr = " + sim::hex0x(s.cpu.apic_base_msr, 8) +
                  " (QEMU: " + sim::hex0x(q.apic_base_msr, 8) + ")");
  if (s.cpu.apic_id != q.apic_id)
    out.push_back("apic_id = " + sim::hex0x(s.cpu.apic_id, 8) + " (QEMU: " + sim::hex0x(q.apic_id, 8) + ")");
  if (s.cpu.cpuid_b_1 != q.cpuid_b_1) {
    auto four = [](const std::array<uint32_t, 4>& v) {
      return sim::hex0x(v[0], 8) + ", " + sim::hex0x(v[1], 8) + ", " + sim::hex0x(v[2], 8) + ", " + sim::hex0x(v[3], 8);
    };
    out.push_back("cpuid_b_1 = [" + four(s.cpu.cpuid_b_1) + "] (QEMU: [" + four(q.cpuid_b_1) + "])");
  }
  return out;
}

namespace {

std::string built_caller_image() {
  return sim::built_or_installed_lib_file(LINKINIT_BUILT_CALLER_BIN, LINKINIT_INSTALLED_CALLER_BIN);
}

}  // namespace

std::string default_caller_image() {
  if (const char* env = std::getenv("LINKINIT_CALLER_IMAGE"); env && *env) return env;
  return built_caller_image();
}

std::string debug_caller_image() {
  return (fs::path(built_caller_image()).parent_path() / "caller-debug.bin").string();
}

Result run(const sim::Scenario& s, const Options& o) {
  if (std::string why = inexpressible(s); !why.empty()) throw sim::InputError(s.source + ": " + why);
  const std::string program = o.qemu.empty() ? find_qemu() : o.qemu;
  if (program.empty())
    throw QemuError("the QEMU route needs qemu-system-i386 (Debian package qemu-system-x86); none on the PATH");
  const std::string image = o.image.empty() ? default_caller_image() : o.image;
  if (!fs::exists(image)) throw QemuError(image + ": no example caller image; build the example_firmware target");

  SignalGuard signals;
  interrupted = 0;
  TempDir dir;
  const fs::path flash = dir / "flash.bin", block = dir / "block.bin", post = dir / "post.bin",
                 report = dir / "report.txt", module_post = dir / "module-post.bin", serial = dir / "serial.txt";
  if (o.calls > 255) throw QemuError("the example caller makes at most 255 calls in a boot");
  const std::string flash_bytes = caller_flash(image, s, o.image_block, o.calls);
  write_file(flash, flash_bytes.data(), flash_bytes.size());
  write_file(block, s.block.data(), s.block.size());
  const Fd window = memory_file("linkinit-config-space"), block_out = memory_file("linkinit-block");
  if (!write_window(window.fd, s))
    throw QemuError(std::string("cannot write the configuration space: ") + std::strerror(errno));

  const uint16_t post_port = s.host().post_port_override ? s.host().post_port : 0x80;
  Machine m(program, dir);
  m.flash(flash.string());
  if (o.calls) m.allow_reboot();
  m.capture_port(0x80, post.string());
  if (post_port != 0x80) m.capture_port(post_port, module_post.string());
  m.capture_port(kReportPort, report.string());
  if (o.serial) m.serial_to(serial.string());
  m.args(window_arguments(fd_path(window)));
  if (!o.image_block) m.load(block.string(), s.address);

  Result r;
  for (const std::string& a : m.command_line()) r.command_line += (r.command_line.empty() ? "" : " ") + a;
  const auto deadline = Clock::now() + o.timeout;
  m.start(deadline);
  // QEMU has read the flash and the block and opened its output files: from
  // here on they are read through descriptors, and the directory goes.
  auto open_output = [](const fs::path& p) {
    Fd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) throw QemuError("QEMU did not create " + p.string());
    return f;
  };
  const Fd post_in = open_output(post), report_in = open_output(report);
  Fd module_post_in, serial_in;
  if (post_port != 0x80) module_post_in = open_output(module_post);
  if (o.serial) serial_in = open_output(serial);
  dir.empty_now();

  r.stop = wait_for_end(m, report_in, flash_bytes, deadline, o.timeout, r.eip, o.calls != 0);
  m.command("stop", nullptr, deadline);
  m.command("pmemsave", {{"val", s.address}, {"size", s.block.size()}, {"filename", fd_path(block_out)}}, deadline);
  m.stop_and_quit(deadline);

  const std::string out = read_fd(block_out.fd);
  if (out.size() != s.block.size()) throw QemuError("QEMU saved " + std::to_string(out.size()) + " bytes of the block");
  r.block.assign(out.begin(), out.end());
  r.report = read_fd(report_in.fd);
  if (o.serial) r.serial = read_fd(serial_in.fd);

  std::string codes = read_fd(post_in.fd);
  if (codes.compare(0, sizeof kCallerPrologue, reinterpret_cast<const char*>(kCallerPrologue),
                    sizeof kCallerPrologue) != 0)
    throw QemuError("the caller did not reach the call (post codes " + std::to_string(codes.size()) + " bytes)");
  codes.erase(0, sizeof kCallerPrologue);
  if (r.stop == sim::Stop::kRet && o.calls == 0) {
    if (codes.empty() || uint8_t(codes.back()) != kCallerReturned)
      throw QemuError("the caller reported an end without its return code");
    codes.pop_back();
  }
  if (post_port != 0x80) {
    for (char c : codes) r.ports.push_back({0x80, uint8_t(c)});  // none expected: the module writes elsewhere
    for (char c : read_fd(module_post_in.fd)) r.ports.push_back({post_port, uint8_t(c)});
  } else {
    for (char c : codes) r.ports.push_back({0x80, uint8_t(c)});
  }
  read_window_changes(window.fd, s, r);
  return r;
}

NativeCall run_native(const sim::Scenario& scenario) {
  // Works on a copy, so the caller's scenario keeps its own processor. The copy's registers also
  // serve as the "before" state for the changes.
  sim::Scenario s = scenario;
  s.cpu = qemu_processor();
  sim::Machine m = sim::make_machine(s);
  NativeCall n;
  n.result = sim::NativeRoute().call(m, s.address, s.block);
  n.changes = native_changes(s.regs, m.regs());
  return n;
}

std::string first_difference(const Result& q, const NativeCall& n) {
  const std::vector<sim::PortWrite>& a = q.ports;
  const std::vector<sim::PortWrite>& b = n.result.ports;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    auto code = [](const std::vector<sim::PortWrite>& v, size_t k) {
      return k < v.size() ? sim::hex0x(v[k].value, 2) + " on port " + sim::hex0x(v[k].port, 4) : std::string("none");
    };
    if (i >= a.size() || i >= b.size() || a[i].port != b[i].port || a[i].value != b[i].value)
      return "post code " + std::to_string(i + 1) + ": QEMU " + code(a, i) + ", native " + code(b, i);
  }
  if (q.stop != n.result.stop)
    return std::string("the call ended in ") + sim::stop_name(q.stop) + " in QEMU, " + sim::stop_name(n.result.stop) +
           " natively" + (n.result.fault.empty() ? "" : " (" + n.result.fault + ")");
  for (size_t i = 0; i < std::min(q.block.size(), n.result.block.size()); ++i)
    if (q.block[i] != n.result.block[i])
      return "HostBlock offset " + sim::hex0x(i, 3) + ": QEMU " + sim::hex0x(q.block[i], 2) + ", native " +
             sim::hex0x(n.result.block[i], 2);
  for (size_t i = 0; i < std::max(q.changes.size(), n.changes.size()); ++i) {
    auto change = [](const std::vector<RegisterChange>& v, size_t k) {
      if (k >= v.size()) return std::string("no more changes");
      return sim::register_key(v[k].bdf, v[k].off) + " " + sim::hex(v[k].before, 8) + " -> " + sim::hex(v[k].after, 8);
    };
    if (i >= q.changes.size() || i >= n.changes.size() || !(q.changes[i] == n.changes[i]))
      return "register change " + std::to_string(i + 1) + ": QEMU " + change(q.changes, i) + ", native " +
             change(n.changes, i);
  }
  return {};
}

}  // namespace qemu
