// A GDB remote protocol server for the firmware image under the emulator:
// registers, memory, continue, single step, software breakpoints and the
// interrupt, over TCP, plus monitor commands that stop the call after a post
// code or after an access to a configuration register. One debugger at a
// time; the stub is told of every instruction and every event of a live run,
// and of how each call ended. Packets are at most kPacketSize characters
// between '$' and '#'; one with a wrong checksum, or a longer one, is refused
// with '-' and never carried out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

// What the stub reaches of the processor while the call is stopped.
class DebugTarget {
 public:
  virtual ~DebugTarget() = default;
  // eax ecx edx ebx esp ebp esi edi eip eflags cs ss ds es fs gs
  static constexpr unsigned kRegisters = 16;
  virtual uint32_t read_register(unsigned n) = 0;
  virtual void write_register(unsigned n, uint32_t value) = 0;
  // The flash, the RAM and the configuration window as the register file
  // holds it (read without an access of the call: no event, no count, no
  // chip model asked). False elsewhere: the local APIC page, nothing.
  virtual bool read_memory(uint32_t addr, uint8_t* out, uint32_t len) = 0;
  virtual bool write_memory(uint32_t addr, const uint8_t* in, uint32_t len) = 0;
  // Whether a watchpoint may cover [addr, addr + len): RAM the call may
  // touch, whose every access the target reports (on_ram_access).
  virtual bool watchable(uint32_t addr, uint32_t len) = 0;
  // "0xffff8123 (linkinit::probe_agents+0x1f)"
  virtual std::string describe(uint32_t pc) = 0;
};

struct GdbAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
};
// "[HOST:]PORT", an IPv6 host in brackets ("[::1]:1234"); throws
// std::invalid_argument with what was expected.
GdbAddress parse_gdb_address(const std::string& address);

class GdbStub {
 public:
  enum class Verdict { kRun, kKill };
  // How a call ended, as the debugger is told of it.
  enum class End { kReturn, kHalt, kFault, kLimit };
  // The most characters between '$' and '#' the stub takes (qSupported's
  // PacketSize, 0x4000): an M packet of 8 KiB of memory fits.
  static constexpr size_t kPacketSize = 0x4000;

  // Listens at once; throws std::runtime_error naming the address when it
  // cannot (a port in use, a host that is not this machine's). With wait the
  // first call stops before its first instruction until a debugger attaches.
  GdbStub(const GdbAddress& at, bool wait);
  // An attached debugger hears that the program exited; every socket closes.
  ~GdbStub();
  GdbStub(const GdbStub&) = delete;
  GdbStub& operator=(const GdbStub&) = delete;

  uint16_t port() const { return port_; }

  // Before each instruction of a live run; may stop there and serve the
  // debugger. kKill: the debugger killed the program, end the call.
  Verdict at_instruction(DebugTarget& t, uint32_t pc);
  // After an event of the call, at the instruction that made it.
  void on_port_write(uint16_t port, uint8_t value, uint32_t pc);
  void on_config_access(bool write, uint32_t reg, unsigned width, uint32_t value, uint64_t addr, uint32_t pc);
  // Each load and store of the call in watchable RAM, as the processor made it.
  void on_ram_access(bool write, uint32_t addr, unsigned size);
  // Whether a watchpoint is set: the target may skip on_ram_access until then.
  bool watching() const { return client_fd_ >= 0 && !watches_.empty(); }
  // After a live call, with the processor as the call left it (eip at the
  // instruction that faulted): a running debugger stops there when the call
  // did not return, as it would on the processor's exception or in the
  // fatal loop; why is the failure, told on its console.
  void call_ended(DebugTarget& t, End end, const std::string& why);
  void set_describer(DebugTarget* t) { describer_ = t; }

 private:
  struct Breakpoint {
    enum Kind { kPost, kAccess } kind;
    uint32_t value;  // the post code, or the register (bus, device, function, offset)
  };

  // What a byte from the debugger completes.
  enum class Input { kNone, kPacket, kRefused, kInterrupt, kResend };

  bool accept_client(bool block);
  void drop_client(const char* why, const char* then = "the call runs on without it");
  bool poll_interrupt();
  // Answers the debugger until it resumes the call. killed: what a kill does.
  Verdict serve(DebugTarget& t, const std::string& stop_reply, const char* killed = "the call ends here, as a failure");
  Input take(char c);
  bool receive();
  bool read_packet(std::string& out);
  void send_raw(const std::string& bytes);
  void send_packet(const std::string& body);
  void send_console(const std::string& text);
  std::string handle(DebugTarget& t, const std::string& p, bool& resume, Verdict& verdict);
  std::string monitor(const std::string& command);

  int listen_fd_ = -1;
  int client_fd_ = -1;
  uint16_t port_ = 0;
  std::string where_;
  bool wait_ = false;
  bool waited_ = false;
  bool stepping_ = false;
  bool running_ = false;  // the debugger waits for a stop reply
  uint64_t since_poll_ = 0;
  std::string pending_;  // why the call stops at the next instruction
  End last_end_ = End::kReturn;
  // The bytes received and not yet taken, and the packet being framed.
  std::string inbuf_;
  size_t taken_ = 0;
  enum class Frame { kIdle, kBody, kSum1, kSum2, kSkip } frame_ = Frame::kIdle;
  std::string body_;
  unsigned sum_ = 0;
  unsigned sent_sum_ = 0;
  std::string queued_;  // a whole packet taken while the call ran, served at the next stop
  bool has_queued_ = false;
  std::string last_sent_;  // sent again when the debugger answers it with '-'
  unsigned resends_ = 0;

  // A hardware watchpoint: Z2 (write), Z3 (read) or Z4 (access).
  struct Watch {
    char type;
    uint32_t addr, len;
    bool operator==(const Watch&) const = default;
  };
  std::optional<std::string> watch_packet(DebugTarget& t, const std::string& p);
  std::vector<Watch> watches_;
  std::string watch_hit_;  // the stop reply's reason ("watch:ADDR") at the next instruction
  std::vector<uint32_t> breakpoints_;
  std::vector<Breakpoint> conditions_;
  DebugTarget* describer_ = nullptr;
};

}  // namespace emu
