// SPDX-License-Identifier: GPL-3.0-or-later
// Control bytes in every field that a caller, a remote mailer or the board's configuration puts
// into the reports (callers' Name, City, LogOn and LogOff, the system names of both history
// files, the board name), end to end on the real binary. Each board is run twice: as it is, and
// with every control byte of those fields written as '?' in the input files. Both runs must
// give the same two files byte for byte, so every row has the length and the columns it has
// with plain text; and the files may hold no control byte but those of the frame.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/readers/record_builders.h"
#include "tests/support/frame_controls.h"
#include "tests/support/mini_board.h"
#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

std::string AsPlainText(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  return text;
}

// The host date the child takes as today: it runs with TZ=UTC0.
CallFixture CallOfToday() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  CallFixture call;
  call.year = static_cast<unsigned>(utc.tm_year + 1900);
  call.month = static_cast<unsigned>(utc.tm_mon + 1);
  call.day = static_cast<unsigned>(utc.tm_mday);
  return call;
}

// A board whose every shown text field comes from the one hostile text: the board name, and
// one caller and one call of each direction for each position of the text, so that each of its
// bytes reaches each field, the 5-character times included.
struct HostileBoard {
  std::string text;
  bool plain = false;    // the fields' control bytes written as '?'
  bool letters = false;  // every byte of the fields a letter: a board of plain names

  std::string Field(std::size_t from, std::size_t room) const {
    const std::string field = (text + text).substr(from % text.size(), room);
    if (letters) return std::string(field.size(), 'a');
    return plain ? AsPlainText(field) : field;
  }

  RunOptions WriteTo(const std::string& root, bool web = false) const {
    MiniBoard board;
    board.bbs_name = Field(0, 40);
    RunOptions options;
    options.env = board.WriteTo(root);
    if (web) {
      MakeDirs(root + "/www");
      options.env["TALLYBOX_WEB_DIR"] = root + "/www";
    }
    options.env["TZ"] = "UTC0";
    options.args = {"quiet"};
    std::string callers, inbound = HistoryRecordBytes(CallFixture()).str(), outbound = inbound;
    for (std::size_t at = 0; at < text.size(); at += 3) {
      CallerFixture caller;
      caller.name = Field(at, 35);
      caller.city = Field(at + 1, 25);
      caller.log_on = Field(at, 5);
      caller.log_off = Field(at + 2, 5);
      callers += CallerRecordBytes(caller).str();
      CallFixture call = CallOfToday();
      call.system = Field(at, 30);
      inbound += HistoryRecordBytes(call).str();
      outbound += HistoryRecordBytes(call).str();
    }
    WriteFile(root + "/RA/LASTCALL.BBS", callers);
    WriteFile(root + "/FD/INBOUND.HIS", inbound);
    WriteFile(root + "/FD/OUTBOUND.HIS", outbound);
    return options;
  }
};

struct Reports {
  std::string asc;
  std::string ans;
};

Reports RunOn(const HostileBoard& board) {
  TempDir root;
  const RunResult result = RunBinary(TALLYBOX_BIN, board.WriteTo(root.path()));
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  return {ReadFile(root / "TXT/TALLYBOX.ASC"), ReadFile(root / "TXT/TALLYBOX.ANS")};
}

std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t end = file.find("\r\n", at);
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A hostile text, and what it is.
struct HostileText {
  const char* what;
  std::string text;
};

// Every control byte: 0x00 to 0x1F and 0x7F.
std::string EveryControlByte() {
  std::string every_control;
  for (int byte = 0; byte < 0x20; ++byte) every_control += static_cast<char>(byte);
  return every_control + '\x7f';
}

TEST(HostileFieldsE2E, ControlBytesAreShownAsQuestionMarksInBothFiles) {
  const std::string every_control = EveryControlByte();
  const HostileText cases[] = {
      {"every control byte", every_control},
      {"ESC sequences: clear, colour, cursor, key redefinition",
       "\x1b[2J\x1b[1;5;31m\x1b[10;10H\x1b[0;68;\"DEL *.*\";13p\x1b[0m"},
      {"the board's pause byte", "Wait\x01here\x01\x01"},
      {"line breaks", "One\r\nTwo\rThree\nFour\f"},
      {"NUL bytes", std::string("Nul\0in\0the\0middle", 18)},
      {"CP437 glyphs only, which stay", "\xB0\xB1\xB2\xDB\x80\xFF\xE1\xF9 Glyph BBS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Reports hostile = RunOn({c.text, false});
    const Reports plain = RunOn({c.text, true});
    EXPECT_EQ(StrayControl(hostile.asc, false), std::string::npos);
    EXPECT_EQ(StrayControl(hostile.ans, true), std::string::npos);
    EXPECT_EQ(hostile.asc.find('\x1b'), std::string::npos);
    EXPECT_EQ(hostile.asc, plain.asc);
    EXPECT_EQ(hostile.ans, plain.ans);
    // Every caller row and every mail row keeps its width: 79 characters on the callers and the
    // outbound page, 72 on the inbound page.
    std::size_t rows = 0;
    const std::vector<std::string> lines = Lines(hostile.asc);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] != std::string(79, '-')) continue;
      const bool inbound = lines[i - 1].ends_with("Received");
      for (std::size_t j = i + 1; j < lines.size() && !lines[j].empty(); ++j, ++rows)
        EXPECT_EQ(lines[j].size(), inbound ? 72u : 79u) << j;
    }
    EXPECT_EQ(rows, 3 * ((c.text.size() + 2) / 3));
  }
}

// Runs /usr/bin/python3 with the arguments; what it printed, and whether it exited 0.
bool Python(const std::vector<std::string>& args, std::string& said) {
  RunOptions options;
  options.env = {{"PATH", "/usr/bin:/bin"}};
  options.args = args;
  const RunResult result = RunBinary("/usr/bin/python3", options);
  said = result.out + result.err;
  return result.exit_code == 0;
}

// The web files of boards whose every shown field is hostile: the page through a strict HTML5
// parser has exactly the elements and attributes of a board of plain names, each cell holds
// what the .ASC shows in its column, and the JSON is valid by its schema with the .ASC's rows.
TEST(HostileFieldsE2E, NoFieldOpensMarkupInTheWebFiles) {
  std::string said;
  if (!Python({"-c", "import html5lib, jsonschema"}, said))
    GTEST_SKIP() << "python3-html5lib or python3-jsonschema is not installed: " << said;
  const std::string every_control = EveryControlByte();
  std::string high;
  for (int byte = 0x80; byte < 0x100; ++byte) high += static_cast<char>(byte);
  const std::string check = std::string(TALLYBOX_SOURCE_DIR) + "/tests/web/web_check.py";
  const std::string schema = std::string(TALLYBOX_SOURCE_DIR) + "/docs/tallybox.schema.json";
  const HostileText cases[] = {
      {"every control byte", every_control},
      {"markup: tags, a table's end, a script",
       "<b>x</b></td></tr></table><script>alert(1)</script><img src=x onerror=y>"},
      {"references, quotes, comments", "&amp;&lt;&#60;&#x3C;&; \"'`=\"<!-- --> ]]> </p>"},
      {"bytes 0x80 to 0xFF", high},
      {"JSON's escapes", "\\\"\\u0000\\n\" : {\"x\": [1,]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir hostile, plain;
    const std::vector<std::pair<const TempDir*, HostileBoard>> runs = {
        {&hostile, {c.text, false, false}}, {&plain, {c.text, false, true}}};
    for (const auto& [root, board] : runs) {
      const RunResult result = RunBinary(TALLYBOX_BIN, board.WriteTo(root->path(), true));
      ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    }
    const std::string page = hostile / "www/tallybox.html";
    EXPECT_TRUE(Python({check, "same-structure", plain / "www/tallybox.html", page}, said)) << said;
    EXPECT_TRUE(Python({check, "page", page, hostile / "TXT/TALLYBOX.ASC"}, said)) << said;
    EXPECT_TRUE(Python(
        {check, "json", hostile / "www/tallybox.json", schema, hostile / "TXT/TALLYBOX.ASC"}, said))
        << said;
  }
}

// The sysop is left out by the name as stored, control bytes included; the caller whose name
// only looks the same once shown is listed.
TEST(HostileFieldsE2E, TheSysopIsComparedAsStored) {
  TempDir root;
  MiniBoard board;
  board.sysop_name = "Sam\x1b[2JSysop";
  board.exclude_sysop = 1;
  RunOptions options;
  options.env = board.WriteTo(root.path());
  options.args = {"quiet"};
  CallerFixture sysop, lookalike;
  sysop.name = "Sam\x1b[2JSysop";
  lookalike.name = "Sam?[2JSysop";
  WriteFile(root / "RA/LASTCALL.BBS",
            CallerRecordBytes(sysop).str() + CallerRecordBytes(lookalike).str());
  const RunResult result = RunBinary(TALLYBOX_BIN, options);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const std::string asc = ReadFile(root / "TXT/TALLYBOX.ASC");
  EXPECT_NE(asc.find("\r\nSam?[2JSysop" + std::string(9, ' ') + " 1  "), std::string::npos);
  EXPECT_NE(asc.find("Total of 1 call(s) today."), std::string::npos);
}

}  // namespace
}  // namespace tb::testing
