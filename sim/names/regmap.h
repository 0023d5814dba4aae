// The register map of the platform's sockets and I/O hubs: every register
// the module touches, by the function it sits in and its offset, with its
// name and fields. Traces, messages and the tools name registers from here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sim/engine/register_file.h"

namespace sim {

struct Event;

namespace regmap {

// Socket functions are devices 0, 2 and 3; I/O hub functions devices 13 and
// up: the device alone says which kind of agent a function belongs to.
enum class Kind : uint8_t { kSocket, kHub };

enum class Shown : uint8_t { kHex, kDecimal, kNodes };

struct Field {
  uint8_t lo, hi;  // bits lo..hi
  const char* name;
  Shown shown = Shown::kHex;  // rate codes and counts read as numbers, node masks as the nodes set
};

struct Register {
  uint16_t off;   // first byte
  uint8_t bytes;  // 1, 2, 4 or 8
  int8_t link;    // link 0 or 1 for a per-link register of a hub-wide function; -1 otherwise
  const char* name;
  std::span<const Field> fields;
};

// One function of an agent: its kind, the link whose register block it is
// (-1 for a function shared by the agent's links) and its name.
struct Function {
  Kind kind;
  uint8_t dev, fn;
  int8_t link;
  const char* name;  // "block A (physical layer)", "identification"
};

// The function at (dev, fn), or null when no agent of the platform has it.
const Function* function_at(unsigned dev, unsigned fn);
// The register of that function whose bytes cover offset `off`, or null.
const Register* register_at(unsigned dev, unsigned fn, unsigned off);

// Which agent owns each bus: socket 0 and 1, I/O hub 0 and 1 (-1: none).
struct Buses {
  int socket[2] = {-1, -1};
  int hub[2] = {0, -1};
};

// A configuration register placed on the platform.
struct Place {
  int agent = -1;  // 0, 1 sockets; 2, 3 I/O hubs; -1 when no agent of that kind is on the bus
  int link = -1;   // the link it belongs to, -1 for the agent's own registers
  const Function* function = nullptr;
  const Register* reg = nullptr;
};

Place locate(const Buses& buses, Bdf bdf, unsigned off);

// "socket 0", "I/O hub 1".
std::string agent_name(int agent);
// "socket 1 link 0", or the agent alone for its own registers; for a bus no
// agent sits on, the bus.
std::string owner_name(const Place& p, Bdf bdf);
// "link status" or "register 0x9a0" for one the map does not name.
std::string register_name(const Place& p, unsigned off);
// The fields of a value read or written at `off` with `width` bytes, as
// "alive=1 trained=0"; only the fields the access covers. Empty for a
// register without fields.
std::string field_values(const Register& r, unsigned off, unsigned width, uint64_t value);

// What a configuration access of a trace is, for the end of its line:
// "socket 1 link 0 block A: link status (alive=1 trained=1)". Empty for
// events other than configuration accesses.
std::string annotate(const Buses& buses, const Event& e);

// The register read that decided something, as
// "socket 1 link 0: fe:02.1+080 = 00000000 (link status: not cabled)".
std::string culprit(const Buses& buses, Bdf bdf, unsigned off, unsigned width, uint32_t value, const std::string& why);

// Every register of the map, for tests and for the tools that list them.
struct Entry {
  const Function* function;
  const Register* reg;
};
std::span<const Entry> all_registers();

}  // namespace regmap
}  // namespace sim
