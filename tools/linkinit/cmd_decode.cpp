/*
 * Turns one hexadecimal value from the command line into an explanation, printed as text or as a
 * JSON document. The flags and the number of digits typed choose between three readings: fatal
 * history, post port byte or progress register. The sim describe functions supply the text for the
 * chosen reading; for JSON the same value is also split into its byte fields, with that text added
 * line by line. The kind string set by the job must match what the JSON builder tests for, because
 * a kind it does not know is laid out as a progress register.
 */
#include <iostream>
#include <stdexcept>

#include "sim/names/describe.h"
#include "tools/linkinit/commands.h"
#include "tools/linkinit/json.h"

namespace tool {

namespace {

// Hexadecimal as traces print it, with or without 0x; also the digit count,
// which tells a port byte ("a4") from a register ("a4001110").
bool parse_hex(const std::string& text, uint32_t& value, size_t& digits) {
  // The prefix is skipped only when something follows it, so "0x" alone fails on its x. Leading
  // zeros count as digits: "a4" has two and "00a4" has four, which makes the second a register.
  size_t i = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
  digits = text.size() - i;
  // Eight digits of four bits fill the 32-bit value exactly, so the shift below pushes none out.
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

Json fatal_pair_json(uint8_t major, uint8_t minor) {
  const std::string cond = sim::fatal_condition(major, minor);
  return {{"major", post_code_json(major)},
          {"minor", sim::hex0x(minor, 2)},
          {"condition", cond.empty() ? Json() : Json(cond)}};
}

Json status_json(uint8_t progress, sim::StatusByte which, uint8_t value, uint8_t byte2) {
  const std::string meaning = sim::status_meaning(progress, which, value, byte2);
  return {{"byte", int(which)}, {"value", sim::hex0x(value, 2)}, {"meaning", meaning.empty() ? Json() : Json(meaning)}};
}

// The value's fields by name, and the text decode prints, line by line.
Json decode_json(uint32_t v, const std::string& kind, const std::string& text) {
  Json doc = json_document("decode");
  doc["kind"] = kind;
  if (kind == "fatal_history") {
    doc["value"] = sim::hex0x(v, 8);
    // The latest pair sits in the upper half, major before minor: 0xe1020000 gives e1 02 as the
    // latest and 00 00 as the previous. The casts drop the bytes above.
    doc["latest"] = fatal_pair_json(uint8_t(v >> 24), uint8_t(v >> 16));
    doc["previous"] = fatal_pair_json(uint8_t(v >> 8), uint8_t(v));
  } else if (kind == "post_port") {
    doc["value"] = sim::hex0x(v, 2);
    doc["code"] = post_code_json(uint8_t(v));
  } else {
    // 0xa4001110 splits into code a4, byte 2 00, byte 1 11 and byte 0 10. Byte 2 is also passed
    // along when the other two are looked up.
    const uint8_t code = uint8_t(v >> 24), byte2 = uint8_t(v >> 16);
    doc["value"] = sim::hex0x(v, 8);
    doc["progress"] = post_code_json(code);
    doc["status"] = {status_json(code, sim::StatusByte::k2, byte2, byte2),
                     status_json(code, sim::StatusByte::k1, uint8_t(v >> 8), byte2),
                     status_json(code, sim::StatusByte::k0, uint8_t(v), byte2)};
  }
  Json lines = Json::array();
  // A final newline closes the last line and adds no empty one after it; empty lines in between
  // are kept.
  for (size_t from = 0, nl; from < text.size(); from = nl + 1) {
    nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(from, nl - from));
  }
  doc["text"] = lines;
  return doc;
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
  auto json = std::make_shared<bool>(false);
  cmd->add_flag("--json", *json, "Print a JSON document (docs/json.md) with every field by name");
  cmd->callback([&run, value, fatal, port, json] {
    run = [value, fatal, port, json]() -> int {
      uint32_t v;
      size_t digits;
      if (!parse_hex(*value, v, digits))
        throw CommandLineError("decode: " + *value + ": expected a hexadecimal value of 1 to 8 digits");
      std::string text, kind;
      // --fatal is tested before the digit count, so a short value such as e1 is still read as the
      // register 0x000000e1.
      if (*fatal) {
        kind = "fatal_history";
        text = sim::describe_fatal_history(v);
      } else if (*port || digits <= 2) {
        // Only --port can get here with a larger value, since two digits end at 0xFF.
        if (v > 0xFF) throw CommandLineError("decode: " + *value + ": a post port byte is 00..ff");
        kind = "post_port";
        text = sim::describe_port_byte(uint8_t(v));
      } else {
        kind = "progress_register";
        text = sim::describe_progress_register(v);
      }
      if (*json)
        print_json(std::cout, decode_json(v, kind, text));
      else
        std::cout << text;
      return kExitOk;
    };
  });
}

}  // namespace tool
