// boot --record and linkinit diff: a record holds the whole boot and reads
// back as the same run; two platforms that differ in one part differ in a
// short list of named registers.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/run_tool.h"

namespace {

using tooltest::example;
using tooltest::lines_of;
using tooltest::run_linkinit;

// Runs the diff command on two platforms, on a record against the board it came from, and on
// damaged records. Everything goes through the command line, with files in a directory that
// belongs to one test. The exit status carries the verdict: 0 for no difference, 1 for
// differences, 2 for input that is refused. The damaged records are mostly made from one good
// record by a single edit, so a refusal can be traced to that edit.
bool has_line(const std::string& text, const std::string& line) {
  // The newline put in front lets the first line of the text match too. The line must also end in
  // a newline, so neither a part of a longer line nor an unterminated last line counts.
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The default platform with its I/O hubs at another revision.
std::string default_platform_at(const std::string& revision) {
  std::string text = tooltest::read_file(example("default-platform.toml"));
  // The search resumes at p, where the new text now stands, so the revision passed in must not
  // begin with 0x13: it would be found again and the loop would not end. The 15 below is the
  // length of "revision = 0x13".
  for (size_t p = text.find("revision = 0x13"); p != std::string::npos; p = text.find("revision = 0x13", p))
    text.replace(p, 15, "revision = " + revision);
  return text;
}

TEST(Diff, HubRevisionReadsAsAShortListOfRegisters) {
  const tooltest::TempDir dir;
  const std::string rev10 = dir.write("rev10.toml", default_platform_at("0x10"));
  const tooltest::Ran r = run_linkinit({"diff", example("default-platform.toml"), rev10});
  ASSERT_EQ(r.status, 1) << r.err;
  // These are whole lines, with their tabs and padding, so a change of layout fails here as well
  // as a change of value. The "-" lines come from the first platform, at revision 13, and the "+"
  // lines from the second, at 10.
  for (const char* line : {
           "call 1: first difference at seq 18 (a has 329 events, b 321)",
           "  - seq 18\trd8 00:14.0+008 = 13",
           "  + seq 18\trd8 00:14.0+008 = 10",
           "    at I/O hub 0 identification: revision",
           "call 3: first difference at seq 18 (a has 1545 events, b 837), the same lines as call 1",
           "final configuration space: 68 dwords differ, 16 changes",  // as docs/manual.md quotes it
           "  revision                     00000013 -> 00000010  26 places on I/O hub 0, I/O hub 1 (00:0d.0+008 .. "
           "80:16.0+008)",
           "  link setup                   00c02088 -> 00c02080  socket 1 link 0 fe:02.1+06c, socket 0 link 0 "
           "ff:02.1+06c",
       })
    EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  EXPECT_LE(lines.size(), 32u) << r.out;
  // size() counts bytes, so a character outside ASCII uses up more than one of the 200.
  for (const std::string& l : lines) EXPECT_LE(l.size(), 200u) << l;
}

TEST(Diff, ARecordReadsBackAsTheSameBoot) {
  const tooltest::TempDir dir;
  const std::string record = dir.path("run.json");
  // A short board: the record resolves every default the file leaves out.
  const std::string board = dir.write("board.toml",
                                      "[platform]\n[platform.socket0]\n[platform.hub0]\n"
                                      "[platform.wires]\n\"socket0.link0\" = \"hub0.link0\"\n");
  const tooltest::Ran booted = run_linkinit({"boot", board, "--record", record});
  // Status 2 would mean that the boot was refused. Other statuses pass, since the test is about
  // the record and not about how this small board's boot ends.
  ASSERT_NE(booted.status, 2) << booted.err;
  const nlohmann::json rec = nlohmann::json::parse(tooltest::read_file(record));
  EXPECT_EQ(rec.at("command"), "record");
  EXPECT_EQ(rec.at("route"), "native");
  EXPECT_EQ(rec["scenario"]["platform"]["hub0"]["revision"], "0x13");
  EXPECT_EQ(rec["scenario"]["platform"]["socket0"]["device_id"], "0x2c52");
  // rec is const, so operator[] cannot add a missing key: the record has to name socket1 and give
  // it null, although the board file does not mention it.
  EXPECT_EQ(rec["scenario"]["platform"]["socket1"], nullptr);
  EXPECT_EQ(rec["scenario"]["host"]["top_bus"].get<std::string>().substr(0, 2), "0x");
  EXPECT_FALSE(rec.at("calls").empty());
  EXPECT_EQ(rec["calls"][0]["trace"][0]["seq"], 0);
  EXPECT_EQ(rec["final_config"]["00:14.0"]["0x000"], "0x3c207a7a") << "I/O hub 0's identity at the end";

  // One side is a record and the other a board file, so equal results show that the recorded run
  // and a run of the board agree.
  const tooltest::Ran same = run_linkinit({"diff", record, board});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_TRUE(has_line(same.out, "final configuration space: the same")) << same.out;
  EXPECT_EQ(same.out.find("first difference"), std::string::npos) << same.out;
}

TEST(Diff, BadRecordsAndOutputsAreRefused) {
  const tooltest::TempDir dir;
  const std::string good = dir.path("good.json");
  ASSERT_EQ(run_linkinit({"boot", "--record", good}).status, 0);
  std::string text = tooltest::read_file(good);
  auto with = [&](const std::string& from, const std::string& to) {
    // Only the first match is replaced, and the expected messages rely on that: the first "ret" is
    // event 328 of the first call, the 329th counted from 0. Text that is not found gives an empty
    // string, which the check in the loop below turns into a failure.
    std::string t = text;
    const size_t p = t.find(from);
    return p == std::string::npos ? std::string() : t.replace(p, from.size(), to);
  };
  // The record with one value replaced, as JSON text.
  auto at = [&](const nlohmann::json::json_pointer& where, const nlohmann::json& value) {
    // The good text is parsed anew for each edit, so edits do not add up from case to case.
    nlohmann::json doc = nlohmann::json::parse(text);
    doc[where] = value;
    return doc.dump(1);
  };
  using Ptr = nlohmann::json::json_pointer;
  // The messages are matched as parts of standard error and pin the place as well as the reason.
  // In syntax.json, column 15 is the second comma of "[1,,]", counting from 1 with the two leading
  // spaces. In long.json the value is cut after 64 characters: the opening quote, "0x" and 61 of
  // the 100000 digits.
  const struct {
    std::string name, text, message;
  } cases[] = {
      {"truncated.json", text.substr(0, text.size() / 2), "truncated.json: not a run record (JSON)"},
      {"other.json", "{\"command\": \"boot\"}", "other.json: not a run record"},
      {"value.json", with("\"0x3c207a7a\"", "\"3c207a7a\""), "value.json: final_config.00:0d.0.0x000: expected a hex"},
      {"line.json", with("\"text\": \"ret\"", "\"text\": \"rett\""),
       "line.json: calls[0].trace[328].text: expected a "
       "trace line"},
      {"syntax.json", "{\n  \"command\": \"record\",\n  \"calls\": [1,,]\n}\n",
       "syntax.json: not a run record (JSON): line 3, column 15: syntax error while parsing value"},
      // Numbers the JSON library would convert without a check, or not at all.
      {"huge.json", at(Ptr("/buses/socket/0"), 1e300),
       "huge.json: buses.socket[0]: expected a bus from 0 to 255, or -1 for none, found 1e+300"},
      {"bus.json", at(Ptr("/buses/hub"), {-1, 99999}),
       "bus.json: buses.hub[1]: expected a bus from 0 to 255, or -1 for none, found 99999"},
      {"minus.json", at(Ptr("/buses/socket"), {-2, 0}), "minus.json: buses.socket[0]: expected a bus"},
      {"one.json", at(Ptr("/buses/socket"), {255}), "one.json: buses.socket: expected two buses, found [255]"},
      // Hex strings a library conversion would let through.
      {"plus.json", at(Ptr("/final_config/00:0d.0/0x000"), "0x+ff"),
       "plus.json: final_config.00:0d.0.0x000: expected a hex string \"0x...\" of 1 to 8 digits, found \"0x+ff\""},
      {"space.json", at(Ptr("/final_config/00:0d.0/0x000"), "0x 1f"), "found \"0x 1f\""},
      {"twice.json", at(Ptr("/final_config/00:0d.0/0x000"), "0x0x10"), "found \"0x0x10\""},
      {"long.json", at(Ptr("/final_config/00:0d.0/0x000"), "0x" + std::string(100000, 'f')),
       "found \"0x" + std::string(61, 'f') + "\u2026"},
      // The wrong kind of value where the record has an array or an object.
      {"calls.json", at(Ptr("/calls"), 7), "calls.json: calls: expected an array, found 7"},
      {"trace.json", at(Ptr("/calls/0/trace"), "ret"), "trace.json: calls[0].trace: expected an array, found \"ret\""},
      {"event.json", at(Ptr("/calls/0/trace/0"), 5), "event.json: calls[0].trace[0]: expected an object, found 5"},
      {"config.json", at(Ptr("/final_config/00:0d.0"), {1, 2}),
       "config.json: final_config.00:0d.0: expected an object, found [1,2]"},
      {"version.json", at(Ptr("/schema_version"), "1"), "version.json: schema_version: expected 1, found \"1\""},
      {"command.json", at(Ptr("/command"), 3), "command.json: not a run record"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.text.empty()) << c.name << ": the fixture's edit applies";
    // The second file is the good record, so the refusal has to come from the edited one.
    const tooltest::Ran r = run_linkinit({"diff", dir.write(c.name, c.text), good});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.name;
  }
  EXPECT_EQ(run_linkinit({"diff", dir.path("missing.toml"), good}).status, 2);

  // The scenario is copied first because the next command names it as its own output; the bundled
  // example stays out of reach and serves as the reference for the comparison.
  const std::string scenario = dir.write("s.toml", tooltest::read_file(example("two-sockets-one-hub.toml")));
  const tooltest::Ran over_input = run_linkinit({"boot", scenario, "--record", scenario});
  EXPECT_EQ(over_input.status, 2) << "the record would replace the scenario";
  EXPECT_EQ(tooltest::read_file(scenario), tooltest::read_file(example("two-sockets-one-hub.toml")));
  const tooltest::Ran no_dir = run_linkinit({"boot", scenario, "--record", dir.path("no/such/dir/run.json")});
  EXPECT_EQ(no_dir.status, 2);
  EXPECT_EQ(no_dir.out, "") << "nothing runs when the record cannot be written";
}

}  // namespace
