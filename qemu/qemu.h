// One qemu-system-i386 process and its QMP monitor: started with the
// arguments a boot needs, asked about its processor, and always ended. The
// process runs in a private temporary directory that goes with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace qemu {

// QEMU missing, failing to start, or not finishing in time: one message.
class QemuError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// QEMU's program: $LINKINIT_QEMU, else qemu-system-i386 on the PATH. Empty
// when there is none.
std::string find_qemu();

// A directory of its own under $TMPDIR (or /tmp), removed with everything
// in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  // Removes what the directory holds and the directory itself now, for
  // files that are only read through open descriptors from here on.
  void empty_now();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

using Clock = std::chrono::steady_clock;

// The machine: q35, `-cpu max`, one processor, 512 MiB, no default devices,
// the given flash as its firmware. Devices and files are added before
// start(); the process is killed and reaped on every path out.
class Machine {
 public:
  Machine(std::string program, const TempDir& dir);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void flash(const std::string& image);
  // A guest's platform reset resets the machine instead of ending QEMU
  // (the caller's own loop across resets).
  void allow_reboot();
  // Every byte written to an I/O port, into a file (isa-debugcon).
  void capture_port(uint16_t port, const std::string& file);
  // The first serial port's output, into a file.
  void serial_to(const std::string& file);
  // A file placed in RAM at addr before the processor starts.
  void load(const std::string& file, uint32_t addr);
  void args(const std::vector<std::string>& more);

  // Starts QEMU and connects to its monitor by the deadline.
  void start(Clock::time_point deadline);
  // A QMP command; throws QemuError when QEMU answers with an error or not
  // by the deadline.
  nlohmann::json command(const std::string& name, const nlohmann::json& arguments, Clock::time_point deadline);
  std::string hmp(const std::string& line, Clock::time_point deadline);
  // Stops the processor, then ends QEMU (quit, or a kill after a grace).
  void stop_and_quit(Clock::time_point deadline);
  bool running();
  const std::vector<std::string>& command_line() const { return argv_; }

 private:
  std::string read_line(Clock::time_point deadline);
  void kill_now();

  const TempDir& dir_;
  std::vector<std::string> argv_;
  unsigned chardevs_ = 0;
  int pid_ = -1;
  int qmp_ = -1;
  std::string buffer_;
};

}  // namespace qemu
