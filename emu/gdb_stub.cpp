#include "emu/gdb_stub.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "sim/base/hex.h"
#include "sim/engine/register_file.h"

namespace emu {

namespace {

constexpr char kInterrupt = 0x03;
constexpr uint64_t kPollEvery = 1024;  // instructions between looks for an interrupt or a debugger
const char* const kStopped = "T05thread:1;";
const char* const kBreakpoint = "T05swbreak:;thread:1;";
const char* const kInterrupted = "T02thread:1;";
// The end of a call that did not return: the processor's exception
// (SIGSEGV), the instruction budget spent (SIGXCPU), the fatal loop (SIGTRAP).
const char* const kFaulted = "T0bthread:1;";
const char* const kOverLimit = "T18thread:1;";
const char* const kHalted = "T05thread:1;";
constexpr unsigned kMostResends = 3;  // of one packet, at the debugger's '-'

const char kHex[] = "0123456789abcdef";

std::string hex_bytes(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kHex[p[i] >> 4]);
    s.push_back(kHex[p[i] & 0xF]);
  }
  return s;
}

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Fails on an odd length or a character that is not a hexadecimal digit. After a bad character out
// holds the bytes decoded so far, so use it only when the result is true. An empty string succeeds
// with no bytes.
bool unhex(const std::string& s, std::vector<uint8_t>& out) {
  if (s.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}

// A register as the protocol sends it: target byte order.
std::string hex_le32(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return hex_bytes(b, 4);
}

// Takes exactly eight digits, lowest byte first: "78563412" gives 0x12345678.
bool parse_le32(const std::string& s, uint32_t& v) {
  std::vector<uint8_t> b;
  if (s.size() != 8 || !unhex(s, b)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

// Sixteen digits fill the 64 bits exactly, so the length limit keeps the shift below from losing
// high digits. On a bad digit v is left partly built.
bool parse_hex(const std::string& s, uint64_t& v) {
  if (s.empty() || s.size() > 16) return false;
  v = 0;
  for (char c : s) {
    const int n = nibble(c);
    if (n < 0) return false;
    v = v << 4 | unsigned(n);
  }
  return true;
}

// "ADDR,LEN" at the start of s.
bool parse_range(const std::string& s, uint64_t& addr, uint64_t& len) {
  const size_t comma = s.find(',');
  return comma != std::string::npos && parse_hex(s.substr(0, comma), addr) && parse_hex(s.substr(comma + 1), len);
}

std::string hex2(unsigned v) { return sim::hex(v & 0xFF, 2); }

// A register the stub keeps as its function's index above its offset.
std::string reg_text(uint32_t reg) { return sim::register_key(sim::Bdf(reg >> 12), reg & 0xFFF); }

// "BB:DD.F+OOO", as the trace names a register.
bool parse_reg(const std::string& s, uint32_t& reg) {
  unsigned bus, dev, fn, off;
  // Catches trailing text: anything after the offset makes a fifth conversion, so a count of
  // exactly four means the whole string was used.
  char tail;
  // Every field has its width, so no conversion can overflow.
  if (std::sscanf(s.c_str(), "%2x:%2x.%1x+%3x%c", &bus, &dev, &fn, &off, &tail) != 4)  // NOLINT(cert-err34-c)
    return false;
  // Two hexadecimal digits can hold a device up to ff and one digit a function up to f, so both
  // need a tighter limit. %x also accepts a minus sign, and the huge value that results is refused
  // here.
  if (bus > 0xFF || dev > 0x1F || fn > 7 || off > 0xFFF) return false;
  reg = bus << 20 | dev << 15 | fn << 12 | off;
  return true;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

}  // namespace

GdbAddress parse_gdb_address(const std::string& address) {
  const std::string expected =
      (address.empty() ? std::string("--gdb got an empty address") : "--gdb " + address) +
      ": expected [HOST:]PORT with PORT a number 0..65535 and an IPv6 HOST in brackets, such as 1234, "
      "127.0.0.1:1234 or [::1]:1234";
  GdbAddress a;
  std::string port = address;
  if (!address.empty() && address[0] == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos || close == 1 || close + 1 >= address.size() || address[close + 1] != ':')
      throw std::invalid_argument(expected);
    a.host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else if (const size_t colon = address.rfind(':'); colon != std::string::npos) {
    // A bare IPv6 address ("::1:1234") leaves its port ambiguous.
    if (address.find(':') != colon || address.find_first_of("[]") != std::string::npos)
      throw std::invalid_argument(expected);
    if (colon > 0) a.host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument(expected);
  const unsigned long n = std::stoul(port);
  if (n > 65535) throw std::invalid_argument(expected);
  a.port = uint16_t(n);
  return a;
}

GdbStub::GdbStub(const GdbAddress& at, bool wait) : wait_(wait) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string name =
      (at.host.find(':') != std::string::npos ? "[" + at.host + "]" : at.host) + ":" + std::to_string(at.port);
  if (int err = getaddrinfo(at.host.c_str(), std::to_string(at.port).c_str(), &hints, &found))
    throw std::runtime_error("--gdb " + name + ": " + gai_strerror(err));
  std::string why = "no address";
  for (addrinfo* ai = found; ai && listen_fd_ < 0; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 1) == 0) {
      listen_fd_ = fd;
      sockaddr_storage bound{};
      socklen_t len = sizeof bound;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
      port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    } else {
      why = std::strerror(errno);
      ::close(fd);
    }
  }
  freeaddrinfo(found);
  if (listen_fd_ < 0) throw std::runtime_error("--gdb " + name + ": cannot listen: " + why);
  const bool v6 = at.host.find(':') != std::string::npos;
  where_ = (v6 ? "[" + at.host + "]" : at.host) + ":" + std::to_string(port_);
  std::cerr << "gdb: listening on " << where_ << (wait_ ? ", the call waits for the debugger" : "")
            << " (target remote " << where_ << ")" << std::endl;
}

GdbStub::~GdbStub() {
  // A run that ends on a failed call ends as on that signal, else it exited.
  if (client_fd_ >= 0 && running_)
    send_packet(last_end_ == End::kFault ? "X0b" : last_end_ == End::kLimit ? "X18" : "W00");
  if (client_fd_ >= 0) ::close(client_fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool GdbStub::accept_client(bool block) {
  pollfd p{listen_fd_, POLLIN, 0};
  if (::poll(&p, 1, block ? -1 : 0) <= 0) return false;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  client_fd_ = fd;
  running_ = false;
  stepping_ = false;
  inbuf_.clear();
  taken_ = 0;
  frame_ = Frame::kIdle;
  has_queued_ = false;
  last_sent_.clear();
  std::cerr << "gdb: debugger attached on " << where_ << std::endl;
  return true;
}

void GdbStub::drop_client(const char* why, const char* then) {
  if (client_fd_ < 0) return;
  ::close(client_fd_);
  client_fd_ = -1;
  running_ = stepping_ = false;
  breakpoints_.clear();
  conditions_.clear();
  watches_.clear();
  watch_hit_.clear();
  pending_.clear();
  std::cerr << "gdb: " << why << "; " << then << std::endl;
}

void GdbStub::send_raw(const std::string& bytes) {
  for (size_t sent = 0; client_fd_ >= 0 && sent < bytes.size();) {
    const ssize_t n = ::send(client_fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      drop_client("the debugger went away");
      return;
    }
    sent += size_t(n);
  }
}

void GdbStub::send_packet(const std::string& body) {
  if (client_fd_ < 0) return;
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  last_sent_ = "$" + body + "#" + hex2(sum);
  resends_ = 0;
  send_raw(last_sent_);
}

void GdbStub::send_console(const std::string& text) {
  send_packet("O" + hex_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// One byte at a time, so that a packet is looked at once however it
// arrives, and one that never ends costs no more than its first
// kPacketSize characters.
GdbStub::Input GdbStub::take(char c) {
  const auto start = [&] {
    frame_ = Frame::kBody;
    body_.clear();
    sum_ = 0;
  };
  switch (frame_) {
    case Frame::kIdle:
      if (c == '$') start();
      if (c == kInterrupt) return Input::kInterrupt;
      if (c == '-') return Input::kResend;
      return Input::kNone;  // '+', and anything else between packets
    case Frame::kBody:
    case Frame::kSkip:
      // '$' and '#' never stand inside a packet: a '$' starts the next one.
      if (c == '$') {
        start();
      } else if (c == '#') {
        frame_ = frame_ == Frame::kSkip ? Frame::kIdle : Frame::kSum1;
      } else if (frame_ == Frame::kBody && body_.size() == kPacketSize) {
        frame_ = Frame::kSkip;  // refused now; the rest up to its '#' is dropped unread
        body_.clear();
        return Input::kRefused;
      } else if (frame_ == Frame::kBody) {
        body_.push_back(c);
        sum_ += static_cast<unsigned char>(c);
      }
      return Input::kNone;
    case Frame::kSum1:
    case Frame::kSum2: {
      const int n = nibble(c);
      if (n < 0) {
        frame_ = Frame::kIdle;
        if (c == '$') start();
        return Input::kRefused;
      }
      if (frame_ == Frame::kSum1) {
        sent_sum_ = unsigned(n) << 4;
        frame_ = Frame::kSum2;
        return Input::kNone;
      }
      frame_ = Frame::kIdle;
      return (sent_sum_ | unsigned(n)) == (sum_ & 0xFF) ? Input::kPacket : Input::kRefused;
    }
  }
  return Input::kNone;
}

// The next bytes from the debugger, once all before them are taken.
bool GdbStub::receive() {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(client_fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      drop_client("the debugger disconnected");
      return false;
    }
    inbuf_.assign(buf, size_t(n));
    taken_ = 0;
    return true;
  }
}

bool GdbStub::read_packet(std::string& out) {
  if (has_queued_) {
    has_queued_ = false;
    out = std::move(queued_);
    return true;
  }
  for (;;) {
    while (taken_ < inbuf_.size()) {
      switch (take(inbuf_[taken_++])) {
        case Input::kPacket:
          send_raw("+");
          out = body_;
          return client_fd_ >= 0;
        case Input::kRefused:
          send_raw("-");  // asks for it again; nothing of it is carried out
          break;
        case Input::kResend:
          if (!last_sent_.empty() && resends_++ < kMostResends) send_raw(last_sent_);
          break;
        case Input::kInterrupt:  // the call is already stopped
        case Input::kNone:
          break;
      }
      if (client_fd_ < 0) return false;
    }
    if (!receive()) return false;
  }
}

// While the call runs: an interrupt; a packet that comes meanwhile waits
// for the next stop, and the stub reads no further until then.
bool GdbStub::poll_interrupt() {
  if (has_queued_) return false;
  if (taken_ == inbuf_.size()) {
    pollfd p{client_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !receive()) return false;
  }
  while (taken_ < inbuf_.size()) {
    switch (take(inbuf_[taken_++])) {
      case Input::kInterrupt:
        return true;
      case Input::kPacket:
        send_raw("+");
        queued_ = body_;
        has_queued_ = true;
        return false;
      case Input::kRefused:
        send_raw("-");
        break;
      case Input::kResend:
        if (!last_sent_.empty() && resends_++ < kMostResends) send_raw(last_sent_);
        break;
      case Input::kNone:
        break;
    }
    if (client_fd_ < 0) return false;
  }
  return false;
}

GdbStub::Verdict GdbStub::at_instruction(DebugTarget& t, uint32_t pc) {
  if (client_fd_ < 0) {
    const bool attach =
        wait_ && !waited_ ? accept_client(true) : ++since_poll_ % kPollEvery == 0 && accept_client(false);
    waited_ = true;
    return attach ? serve(t, kStopped) : Verdict::kRun;
  }
  std::string reply;
  if (!watch_hit_.empty()) {
    // After the instruction that made the access, as the processor's data
    // breakpoints trap.
    reply = "T05" + watch_hit_ + ";thread:1;";
    watch_hit_.clear();
  }
  if (!pending_.empty()) {
    send_console(pending_ + "\n");
    std::cerr << "gdb: " << pending_ << std::endl;
    pending_.clear();
    if (reply.empty()) reply = kStopped;
  }
  if (reply.empty()) {
    if (stepping_)
      reply = kStopped;
    else if (std::find(breakpoints_.begin(), breakpoints_.end(), pc) != breakpoints_.end())
      reply = kBreakpoint;
    else if (++since_poll_ % kPollEvery == 0 && poll_interrupt())
      reply = kInterrupted;
  }
  if (reply.empty() || client_fd_ < 0) return Verdict::kRun;
  stepping_ = false;
  return serve(t, reply);
}

void GdbStub::on_ram_access(bool write, uint32_t addr, unsigned size) {
  if (!watching() || !watch_hit_.empty()) return;
  for (const Watch& w : watches_) {
    if ((w.type == '2' && !write) || (w.type == '3' && write)) continue;
    if (uint64_t(addr) + size <= w.addr || addr >= uint64_t(w.addr) + w.len) continue;
    char reason[32];
    std::snprintf(reason, sizeof reason, "%s:%x",
                  w.type == '2'   ? "watch"
                  : w.type == '3' ? "rwatch"
                                  : "awatch",
                  std::max(addr, w.addr));
    watch_hit_ = reason;
    return;
  }
}

void GdbStub::on_port_write(uint16_t port, uint8_t value, uint32_t pc) {
  if (client_fd_ < 0) return;
  for (const Breakpoint& b : conditions_)
    if (b.kind == Breakpoint::kPost && b.value == value) {
      char line[32];
      std::snprintf(line, sizeof line, "out8 %04x := %02x", port, value);
      pending_ = std::string("post code ") + hex2(value) + ": " + line + " by the instruction at " +
                 (describer_ ? describer_->describe(pc) : std::to_string(pc));
    }
}

// Records a stop when the access overlaps a register named by "monitor break access". width is in
// bytes. If several conditions match, the last one supplies the text.
void GdbStub::on_config_access(bool write, uint32_t reg, unsigned width, uint32_t value, uint64_t addr, uint32_t pc) {
  if (client_fd_ < 0) return;
  for (const Breakpoint& b : conditions_) {
    // The bits above the offset hold bus, device and function, which must be equal.
    if (b.kind != Breakpoint::kAccess || (b.value & ~0xFFFu) != (reg & ~0xFFFu)) continue;
    // The named byte up to the end of its dword is the register.
    const uint32_t lo = b.value & 0xFFF, hi = (lo | 3) + 1, at = reg & 0xFFF;
    // Both ranges exclude their end. For a register named at 09d, lo is 0x9d and hi is 0xa0: a
    // one-byte access at 09c ends at 0x9d and misses, while a two-byte access there ends at 0x9e
    // and matches.
    if (at + width <= lo || at >= hi) continue;
    char line[96];
    const int digits = int(width) * 2;
    std::snprintf(line, sizeof line, "%s%u %s %s %0*x (address 0x%08llx)", write ? "wr" : "rd", width * 8,
                  reg_text(reg).c_str(), write ? ":=" : "=", digits, value, static_cast<unsigned long long>(addr));
    pending_ = "access to " + reg_text(b.value) + ": " + line + " by the instruction at " +
               (describer_ ? describer_->describe(pc) : std::to_string(pc));
  }
}

void GdbStub::call_ended(DebugTarget& t, End end, const std::string& why) {
  last_end_ = end;
  pending_.clear();
  watch_hit_.clear();
  if (client_fd_ < 0 || !running_ || end == End::kReturn) return;
  stepping_ = false;
  send_console(why + "\n");
  std::cerr << "gdb: " << why << std::endl;
  // Nothing of the call is left to run: a kill, or a continue, ends it.
  serve(t, end == End::kFault ? kFaulted : end == End::kLimit ? kOverLimit : kHalted, "the call had ended already");
}

GdbStub::Verdict GdbStub::serve(DebugTarget& t, const std::string& stop_reply, const char* killed) {
  if (running_) send_packet(stop_reply);
  running_ = false;
  std::string packet;
  while (client_fd_ >= 0 && read_packet(packet)) {
    bool resume = false;
    Verdict verdict = Verdict::kRun;
    const std::string reply = packet == "?" ? stop_reply : handle(t, packet, resume, verdict);
    if (client_fd_ < 0) break;
    if (!resume) {
      send_packet(reply);
      if (packet[0] == 'D') drop_client("the debugger detached");
      if (verdict == Verdict::kKill) {
        drop_client("the debugger killed the call", killed);
        return Verdict::kKill;
      }
      continue;
    }
    running_ = true;
    return Verdict::kRun;
  }
  return Verdict::kRun;
}

namespace {

bool starts_with(const std::string& p, const char* s) { return p.rfind(s, 0) == 0; }

// g, G, p, P: the registers in gdb's i386 order; nullopt for another packet.
std::optional<std::string> register_packet(DebugTarget& t, const std::string& p) {
  auto starts = [&](const char* s) { return starts_with(p, s); };
  if (p == "g") {
    std::string s;
    for (unsigned n = 0; n < DebugTarget::kRegisters; ++n) s += hex_le32(t.read_register(n));
    return s;
  }
  if (starts("G")) {
    // Compares the least length, so a longer packet is accepted and its tail ignored.
    if (p.size() < 1 + 8 * DebugTarget::kRegisters) return "E01";
    for (unsigned n = 0; n < DebugTarget::kRegisters; ++n) {
      uint32_t v;
      if (!parse_le32(p.substr(1 + 8 * n, 8), v)) return "E01";
      t.write_register(n, v);
    }
    return "OK";
  }
  if (starts("p")) {
    uint64_t n;
    if (!parse_hex(p.substr(1), n) || n >= DebugTarget::kRegisters) return "E01";
    return hex_le32(t.read_register(unsigned(n)));
  }
  if (starts("P")) {
    const size_t eq = p.find('=');
    uint64_t n;
    uint32_t v;
    // "P8=f0ff0000" writes 0x0000fff0 to register 8.
    if (eq == std::string::npos || !parse_hex(p.substr(1, eq - 1), n) || n >= DebugTarget::kRegisters ||
        !parse_le32(p.substr(eq + 1), v))
      return "E01";
    t.write_register(unsigned(n), v);
    return "OK";
  }
  return std::nullopt;
}

// m, M: memory as the processor sees it.
std::optional<std::string> memory_packet(DebugTarget& t, const std::string& p) {
  auto starts = [&](const char* s) { return starts_with(p, s); };
  if (starts("m")) {
    uint64_t addr, len;
    if (!parse_range(p.substr(1), addr, len) || len > GdbStub::kPacketSize / 2 || addr + len > (uint64_t(1) << 32))
      return "E01";
    std::vector<uint8_t> buf(len);
    if (!t.read_memory(uint32_t(addr), buf.data(), uint32_t(len))) return "E14";
    return hex_bytes(buf.data(), buf.size());
  }
  if (starts("M")) {
    const size_t colon = p.find(':');
    uint64_t addr, len;
    std::vector<uint8_t> data;
    if (colon == std::string::npos || !parse_range(p.substr(1, colon - 1), addr, len) ||
        !unhex(p.substr(colon + 1), data) || data.size() != len || addr + len > (uint64_t(1) << 32))
      return "E01";
    return t.write_memory(uint32_t(addr), data.data(), uint32_t(len)) ? "OK" : "E14";
  }
  return std::nullopt;
}

// Z0, Z1, z0, z1: software and hardware breakpoints alike.
std::optional<std::string> breakpoint_packet(std::vector<uint32_t>& breakpoints, const std::string& p) {
  auto starts = [&](const char* s) { return starts_with(p, s); };
  if (starts("Z0,") || starts("Z1,") || starts("z0,") || starts("z1,")) {
    uint64_t addr, kind;
    if (!parse_range(p.substr(3), addr, kind)) return "E01";
    auto it = std::find(breakpoints.begin(), breakpoints.end(), uint32_t(addr));
    // Setting an address twice keeps one entry, and removing an absent one still answers OK, so
    // repeated requests do no harm.
    if (p[0] == 'Z' && it == breakpoints.end()) breakpoints.push_back(uint32_t(addr));
    if (p[0] == 'z' && it != breakpoints.end()) breakpoints.erase(it);
    return "OK";
  }
  return std::nullopt;
}

}  // namespace

namespace {

// A thread-id naming the call's one thread: "1", "0" (any), "-1" (all),
// each also as "pPID.TID".
bool our_thread(std::string id) {
  if (id.size() > 1 && id[0] == 'p') {
    const size_t dot = id.find('.');
    if (dot == std::string::npos) return id == "p1" || id == "p-1";
    id = id.substr(dot + 1);
  }
  uint64_t n;
  return id == "-1" || (parse_hex(id, n) && n <= 1);
}

// What a resume packet asks of the call's thread: 'c' or 's', and the
// address to resume at (0: where it stopped); nullopt for a malformed one.
struct Resume {
  char action;
  uint64_t at = 0;
};

// c [ADDR], s [ADDR], C SIG[;ADDR], S SIG[;ADDR]: the signal is dropped, the
// processor has none to deliver.
std::optional<Resume> plain_resume(const std::string& p) {
  Resume r{char(p[0] | 0x20)};
  std::string addr = p.substr(1);
  uint64_t sig;
  if (p[0] == 'C' || p[0] == 'S') {
    const size_t semi = addr.find(';');
    if (!parse_hex(addr.substr(0, semi), sig) || sig > 0xFF) return std::nullopt;
    addr = semi == std::string::npos ? std::string() : addr.substr(semi + 1);
    if (semi != std::string::npos && addr.empty()) return std::nullopt;
  }
  if (!addr.empty() && (!parse_hex(addr, r.at) || r.at == 0 || r.at > 0xFFFFFFFFu)) return std::nullopt;
  return r;
}

// vCont;ACTION[:THREAD]...: the leftmost action for the call's thread; an
// action not in vCont?'s list, a second default action or none at all is
// an error, and nothing resumes.
std::optional<Resume> vcont_resume(const std::string& p) {
  if (p.size() < 7 || p[5] != ';') return std::nullopt;
  std::optional<Resume> chosen;
  bool had_default = false;
  for (size_t at = 6; at <= p.size();) {
    size_t end = p.find(';', at);
    if (end == std::string::npos) end = p.size();
    const std::string item = p.substr(at, end - at);
    at = end + 1;
    const size_t colon = item.find(':');
    const std::string action = item.substr(0, colon);
    uint64_t sig;
    const bool known =
        action == "c" || action == "s" ||
        ((action[0] == 'C' || action[0] == 'S') && action.size() == 3 && parse_hex(action.substr(1), sig));
    if (action.empty() || !known) return std::nullopt;
    if (colon == std::string::npos) {
      if (had_default) return std::nullopt;
      had_default = true;
    } else if (colon + 1 == item.size()) {
      return std::nullopt;
    } else if (!our_thread(item.substr(colon + 1))) {
      continue;
    }
    if (!chosen) chosen = Resume{char(action[0] | 0x20)};
  }
  return chosen;
}

}  // namespace

std::string GdbStub::handle(DebugTarget& t, const std::string& p, bool& resume, Verdict& verdict) {
  auto starts = [&](const char* s) { return p.rfind(s, 0) == 0; };
  if (starts("qSupported")) {
    char features[96];
    std::snprintf(features, sizeof features, "PacketSize=%zx;swbreak+;hwbreak+;vContSupported+", kPacketSize);
    return features;
  }
  if (p == "qAttached") return "1";
  if (p == "qC") return "QC1";
  if (p == "qfThreadInfo") return "m1";
  if (p == "qsThreadInfo") return "l";
  if (starts("qSymbol")) return "OK";
  if (starts("Hg") || starts("Hc")) return our_thread(p.substr(2)) ? "OK" : "E01";
  if (starts("T")) return our_thread(p.substr(1)) ? "OK" : "E01";
  if (starts("qRcmd,")) {
    std::vector<uint8_t> cmd;
    if (!unhex(p.substr(6), cmd)) return "E01";
    send_console(monitor(std::string(cmd.begin(), cmd.end())));
    return "OK";
  }
  if (auto reply = register_packet(t, p)) return *reply;
  if (auto reply = memory_packet(t, p)) return *reply;
  if (auto reply = breakpoint_packet(breakpoints_, p)) return *reply;
  if (auto reply = watch_packet(t, p)) return *reply;
  if (p == "vCont?") return "vCont;c;C;s;S";
  std::optional<Resume> r;
  if (starts("vCont"))
    r = vcont_resume(p);
  else if (starts("c") || starts("C") || starts("s") || starts("S"))
    r = plain_resume(p);
  else if (p == "D" || starts("D;"))
    return "OK";
  else if (p == "k" || starts("vKill;")) {
    verdict = Verdict::kKill;
    return "OK";
  } else
    return {};  // not served here
  if (!r) return "E01";
  if (r->at) t.write_register(8, uint32_t(r->at));  // eip
  stepping_ = r->action == 's';
  resume = true;
  return {};
}

// Z2, Z3, Z4 ADDR,LENGTH and their z: watchpoints on the RAM the call may
// touch, any length within it; elsewhere an error (gdb then says it cannot
// insert the watchpoint).
std::optional<std::string> GdbStub::watch_packet(DebugTarget& t, const std::string& p) {
  if (p.size() < 3 || (p[0] != 'Z' && p[0] != 'z') || p[1] < '2' || p[1] > '4' || p[2] != ',') return std::nullopt;
  uint64_t addr, len;
  if (!parse_range(p.substr(3), addr, len) || len == 0 || addr + len > (uint64_t(1) << 32)) return "E01";
  const Watch w{p[1], uint32_t(addr), uint32_t(len)};
  auto it = std::find(watches_.begin(), watches_.end(), w);
  if (p[0] == 'z') {
    if (it != watches_.end()) watches_.erase(it);
    return "OK";
  }
  if (!t.watchable(w.addr, w.len)) return "E01";
  if (it == watches_.end()) watches_.push_back(w);
  return "OK";
}

std::string GdbStub::monitor(const std::string& command) {
  // Trimming also removes the space after a bare "break post", so without an argument it matches
  // no prefix below and is reported as unknown.
  const std::string c = trim(command);
  if (c == "help" || c.empty())
    return "monitor break post XX             stop after the module sends post code XX\n"
           "monitor break access BB:DD.F+OOO  stop after an access to that configuration register\n"
           "monitor delete                    remove every stop condition\n"
           "monitor info                      list the stop conditions and breakpoints\n";
  if (c.rfind("break post ", 0) == 0) {
    uint64_t v;
    std::string code = trim(c.substr(11));
    if (code.rfind("0x", 0) == 0) code = code.substr(2);
    if (!parse_hex(code, v) || v > 0xFF) return "expected a post code of one byte in hexadecimal, such as a4\n";
    conditions_.push_back({Breakpoint::kPost, uint32_t(v)});
    return "the call stops after post code " + hex2(unsigned(v)) + "\n";
  }
  if (c.rfind("break access ", 0) == 0) {
    uint32_t reg;
    if (!parse_reg(trim(c.substr(13)), reg))
      return "expected a configuration register as BB:DD.F+OOO, such as 00:14.1+09c\n";
    conditions_.push_back({Breakpoint::kAccess, reg});
    return "the call stops after an access to " + reg_text(reg) + "\n";
  }
  if (c == "delete") {
    // Leaves breakpoints_ alone; those belong to the debugger, which removes them with z packets.
    conditions_.clear();
    return "no stop conditions\n";
  }
  if (c == "info") {
    std::string s;
    for (const Breakpoint& b : conditions_)
      s += b.kind == Breakpoint::kPost ? "after post code " + hex2(b.value) + "\n"
                                       : "after an access to " + reg_text(b.value) + "\n";
    char line[32];
    for (uint32_t a : breakpoints_) {
      std::snprintf(line, sizeof line, "breakpoint at 0x%08x\n", a);
      s += line;
    }
    return s.empty() ? "no stop conditions and no breakpoints\n" : s;
  }
  return "unknown monitor command \"" + c + "\"; monitor help lists them\n";
}

}  // namespace emu
