#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "describe.h"

namespace tool {

namespace {

// Hexadecimal as traces print it, with or without 0x; also the digit count,
// which tells a port byte ("a4") from a register ("a4001110").
bool parse_hex(const std::string& text, uint32_t& value, size_t& digits) {
  size_t i = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
  digits = text.size() - i;
  if (digits == 0 || digits > 8) return false;
  value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return false;
    value = value << 4 | uint32_t(d);
  }
  return true;
}

}  // namespace

void add_decode_command(CLI::App& app, Runner& run) {
  auto* cmd = app.add_subcommand(
      "decode",
      "Explain a progress scratch register value, a fatal history register value (--fatal) or a post port byte");
  auto value = std::make_shared<std::string>();
  auto fatal = std::make_shared<bool>(false);
  auto port = std::make_shared<bool>(false);
  cmd->add_option("value", *value,
                  "Hexadecimal, with or without 0x; one or two digits alone are read as a post port byte")
      ->required();
  auto* f =
      cmd->add_flag("--fatal", *fatal, "VALUE is the fatal history register (bus 0, device 20, function 1, 0xA0)");
  auto* p = cmd->add_flag("--port", *port, "VALUE is a byte seen on the post port");
  f->excludes(p);
  cmd->callback([&run, value, fatal, port] {
    run = [value, fatal, port]() -> int {
      uint32_t v;
      size_t digits;
      if (!parse_hex(*value, v, digits)) {
        std::cerr << "linkinit decode: " << *value << ": expected a hexadecimal value of 1 to 8 digits\n";
        return kExitUsage;
      }
      if (*fatal) {
        std::cout << sim::describe_fatal_history(v);
      } else if (*port || digits <= 2) {
        if (v > 0xFF) {
          std::cerr << "linkinit decode: " << *value << ": a post port byte is 00..ff\n";
          return kExitUsage;
        }
        std::cout << sim::describe_port_byte(uint8_t(v));
      } else {
        std::cout << sim::describe_progress_register(v);
      }
      return kExitOk;
    };
  });
}

}  // namespace tool
