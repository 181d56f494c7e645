// SPDX-License-Identifier: GPL-3.0-or-later
// The user documentation against the program: the exit codes, Abort's messages, the run-time
// error numbers, the places of the run-time error line and the environment variables listed in
// the manual page (docs/tallybox.1) and the guide (docs/usage.md) must be the program's own,
// every one of them, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/diagnosis.h"
#include "app/fatal.h"
#include "app/run_end.h"
#include "platform/dos_error.h"
#include "platform/input_file.h"
#include "tests/support/run_binary.h"

namespace tb {
namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(TALLYBOX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SplitLines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = text.find(end, start);
    if (at == std::string::npos) at = text.size();
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
  return lines;
}

// ---- What the program says ----

// Abort's codes: every code with message lines of its own, and 250, which has none.
std::set<std::string> AbortCodes() {
  std::set<std::string> codes;
  for (int code = 1; code < 256; ++code)
    if (!MessageLines(static_cast<std::uint8_t>(code), "").empty())
      codes.insert(std::to_string(code));
  codes.insert(std::to_string(fatal::kInputHeld));
  return codes;
}

// The exit codes of a run ended by a signal that the documentation lists: 128 and the signal.
std::set<std::string> SignalCodes() {
  return {std::to_string(128 + SIGHUP), std::to_string(128 + SIGTERM)};
}

// The non-empty message lines of a code, as the console shows them; for 243 those of a bad
// TALLYBOX_BINKD_TZOFF follow those of a bad TALLYBOX_HISTORY.
std::vector<std::string> MessageLineList(int code, std::string_view mailer_dir) {
  std::string text = MessageLines(static_cast<std::uint8_t>(code), mailer_dir);
  if (code == fatal::kUnknownHistoryLayout) text += BinkdTzoffMessageLines();
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(text, "\r\n"))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// "NNN" and "SSSS:OOOO" exactly as the run-time error line prints them.
std::string ErrorNumberText(int number) {
  const std::string line = RuntimeErrorLine(number, Place::kConsoleWrite);
  const std::string head = "Runtime error ";
  return line.substr(head.size(), line.find(" at ") - head.size());
}
std::string PlaceText(Place place) {
  const std::string line = RuntimeErrorLine(0, place);
  const std::size_t at = line.find(" at ") + 4;
  return line.substr(at, line.size() - 1 - at);
}

// Every error number the run can end with: whatever a host error maps to, and the run's own.
std::set<std::string> ErrorNumbers() {
  std::set<std::string> numbers;
  for (int error = 0; error < 4096; ++error)
    for (IoKind kind : {IoKind::kRead, IoKind::kWrite, IoKind::kOther})
      numbers.insert(ErrorNumberText(DosErrorFromErrno(error, kind)));
  for (int own : {kDosFileNotFound, kDosPathNotFound, kDosAccessDenied, kDosSharingViolation,
                  kErrorShortRead, kErrorDiskFull, kErrorFileNotOpen, kErrorOutOfMemory})
    numbers.insert(ErrorNumberText(own));
  return numbers;
}

std::set<std::string> Places() {
  std::set<std::string> places;
  for (Place place : kAllPlaces) places.insert(PlaceText(place));
  return places;
}

// The environment variables the program reads by name, from its sources: the two directory
// variables, PATH, the terminal's, and the drive variables as TALLYBOX_DRIVE_X.
std::set<std::string> ProgramVariables() {
  std::set<std::string> names;
  const std::regex by_name(R"re((?:Get\w*Env|LocateDir)\("([A-Z_]+)")re");
  for (const char* file : {"app/run_sequence.cc", "app/locate.cc", "platform/console_device.cc"}) {
    const std::string text = ReadSource(file);
    for (std::sregex_iterator it(text.begin(), text.end(), by_name), end; it != end; ++it)
      names.insert((*it)[1]);
  }
  if (ReadSource("platform/file_system.cc").find("\"TALLYBOX_DRIVE_\"") != std::string::npos)
    names.insert("TALLYBOX_DRIVE_X");
  return names;
}

// ---- The manual page ----

std::string Unroff(std::string text) {
  static const std::vector<std::pair<std::string, std::string>> kEscapes = {
      {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""},  {"\\fP", ""},
      {"\\&", ""},  {"\\-", "-"}, {"\\e", "\\"}, {"\\(dq", "\""}};
  for (const auto& [from, to] : kEscapes)
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
      text.replace(at, from.size(), to), at += to.size();
  return text;
}

// The text a macro line shows: the arguments of .B and .I (and of .SH, .SS) with blanks
// between them, those of the alternating macros (.BR, .BI, ...) run together.
std::string MacroText(const std::string& line) {
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return {};
  const std::string macro = line.substr(0, space);
  const bool alternating = macro != ".B" && macro != ".I" && macro != ".SH" && macro != ".SS";
  std::vector<std::string> words{""};
  bool quoted = false;
  for (char c : line.substr(space + 1)) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ' ' && !quoted)
      words.push_back("");
    else
      words.back() += c;
  }
  std::string out;
  for (const std::string& word : words) {
    if (word.empty()) continue;
    if (!out.empty() && !alternating) out += ' ';
    out += word;
  }
  return Unroff(out);
}

const std::set<std::string> kFontMacros = {".B", ".I", ".BR", ".RB", ".BI", ".IB", ".IR", ".RI"};

struct Entry {
  std::string section;     // .SH
  std::string subsection;  // .SS
  std::string tag;         // the line after .TP
  std::vector<std::string> body;
};

// The tagged paragraphs (.TP) of the page, with their text lines as shown.
std::vector<Entry> ManEntries() {
  std::vector<Entry> entries;
  std::string section, subsection;
  bool in_entry = false, want_tag = false;
  for (const std::string& line : SplitLines(ReadSource("docs/tallybox.1"))) {
    const std::string macro = line.substr(0, line.find(' '));
    if (want_tag) {
      entries.push_back({section, subsection, line[0] == '.' ? MacroText(line) : Unroff(line), {}});
      want_tag = false;
      in_entry = true;
    } else if (macro == ".SH" || macro == ".SS") {
      (macro == ".SH" ? section : subsection) = MacroText(line);
      if (macro == ".SH") subsection.clear();
      in_entry = false;
    } else if (macro == ".TP") {
      want_tag = true;
    } else if (macro == ".PP") {
      in_entry = false;
    } else if (in_entry && !line.empty()) {
      if (line[0] != '.')
        entries.back().body.push_back(Unroff(line));
      else if (kFontMacros.contains(macro))
        entries.back().body.push_back(MacroText(line));
    }
  }
  return entries;
}

std::map<std::string, Entry> ManTable(const std::string& section, const std::string& subsection,
                                      const std::regex& tag_form) {
  std::map<std::string, Entry> table;
  for (const Entry& entry : ManEntries()) {
    if (entry.section == section && entry.subsection == subsection &&
        std::regex_match(entry.tag, tag_form)) {
      EXPECT_TRUE(table.emplace(entry.tag, entry).second) << "listed twice: " << entry.tag;
    }
  }
  return table;
}

template <typename Map>
std::set<std::string> Keys(const Map& map) {
  std::set<std::string> keys;
  for (const auto& [key, value] : map) keys.insert(key);
  return keys;
}

const std::regex kNumber("[0-9]+");
const std::regex kThreeDigits("[0-9]{3}");
const std::regex kPlace("[0-9A-F]{4}:[0-9A-F]{4}");

// ---- The guide ----

struct Row {
  std::string section;  // the "## " heading above the table
  std::vector<std::string> cells;
};

std::vector<Row> GuideRows() {
  std::vector<Row> rows;
  std::string section;
  for (const std::string& line : SplitLines(ReadSource("docs/usage.md"))) {
    if (line.rfind("## ", 0) == 0) section = line.substr(3);
    if (line.size() < 2 || line[0] != '|' || line.rfind("|---", 0) == 0) continue;
    Row row{section, {}};
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '|') {
        row.cells.push_back(cell);
        cell.clear();
      } else {
        cell += line[i];
      }
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Trim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// The texts between pairs of backticks, as written.
std::vector<std::string> CodeSpans(const std::string& cell) {
  std::vector<std::string> spans;
  for (std::size_t open = cell.find('`'); open != std::string::npos;) {
    const std::size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    spans.push_back(cell.substr(open + 1, close - open - 1));
    open = cell.find('`', close + 1);
  }
  return spans;
}

// The rows of one section whose first cell is a single code span of the given form.
std::map<std::string, Row> GuideTable(const std::string& section, const std::regex& tag_form) {
  std::map<std::string, Row> table;
  for (const Row& row : GuideRows()) {
    if (row.section != section || row.cells.empty()) continue;
    const std::vector<std::string> spans = CodeSpans(row.cells[0]);
    if (spans.size() != 1 || Trim(row.cells[0]) != "`" + spans[0] + "`" ||
        !std::regex_match(spans[0], tag_form))
      continue;
    EXPECT_TRUE(table.emplace(spans[0], row).second) << "listed twice: " << spans[0];
  }
  return table;
}

// ---- The checks ----

// In UTF-8 and in plain ASCII (man under LANG=C), with every glyph shown: the progress marks
// of the console example stay marks.
TEST(Docs, ManPageFormatsWithoutWarningsInUtf8AndAscii) {
  const std::string groff = "/usr/bin/groff";
  if (!std::filesystem::exists(groff)) GTEST_SKIP() << "groff is not installed";
  for (const auto& [device, marks] :
       {std::pair{"-Tutf8", "Processing \u25A0\u25A0\u25A0\u25A0\u25A0\u25A0\u25A0\n"},
        std::pair{"-Tascii", "Processing #######\n"}}) {
    SCOPED_TRACE(device);
    const testing::RunResult run = testing::RunBinary(
        groff, {{"-man", device, "-ww", std::string(TALLYBOX_SOURCE_DIR) + "/docs/tallybox.1"},
                {{"PATH", "/usr/bin:/bin"}},
                ""});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(marks), std::string::npos);
  }
}

TEST(Docs, EveryPlaceOfTheEnumIsInTheListOfAllPlaces) {
  const std::string header = ReadSource("base/place.h");
  const std::size_t open = header.find("enum class Place");
  ASSERT_NE(open, std::string::npos);
  const std::string body = header.substr(open, header.find("};", open) - open);
  std::set<std::uint32_t> in_enum;
  const std::regex enumerator(R"re(k\w+\s*=\s*0x([0-9A-Fa-f']+))re");
  for (std::sregex_iterator it(body.begin(), body.end(), enumerator), end; it != end; ++it) {
    std::string digits = (*it)[1];
    std::erase(digits, '\'');
    EXPECT_TRUE(in_enum.insert(static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16))).second)
        << "two places share the code " << digits;
  }
  std::set<std::uint32_t> listed;
  for (Place place : kAllPlaces)
    EXPECT_TRUE(listed.insert(static_cast<std::uint32_t>(place)).second) << "listed twice";
  EXPECT_FALSE(in_enum.empty());
  EXPECT_EQ(in_enum, listed) << "kAllPlaces in base/place.h must list every Place";
}

TEST(Docs, ManPageListsExactlyTheExitCodesOfTheProgram) {
  std::set<std::string> expected = AbortCodes();
  expected.merge(SignalCodes());
  expected.insert("0");
  EXPECT_EQ(Keys(ManTable("EXIT STATUS", "", kNumber)), expected);
}

TEST(Docs, ManPageGivesEveryAbortMessageAsTheConsoleShowsIt) {
  const auto table = ManTable("EXIT STATUS", "", kNumber);
  for (const std::string& code : AbortCodes()) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(table.contains(code));
    const std::vector<std::string>& body = table.at(code).body;
    // The page writes the mailer directory of 245 and 246 as the placeholder "dir".
    for (const std::string& line : MessageLineList(std::stoi(code), "dir"))
      EXPECT_NE(std::find(body.begin(), body.end(), line), body.end()) << "missing: " << line;
  }
}

TEST(Docs, ManPageListsExactlyTheRunTimeErrorNumbersAndPlaces) {
  EXPECT_EQ(Keys(ManTable("DIAGNOSTICS", "Error numbers", kThreeDigits)), ErrorNumbers());
  EXPECT_EQ(Keys(ManTable("DIAGNOSTICS", "Places", kPlace)), Places());
  // Nothing else is tagged there, in some other form.
  for (const Entry& entry : ManEntries()) {
    if (entry.section == "DIAGNOSTICS") {
      EXPECT_TRUE(std::regex_match(entry.tag, kThreeDigits) || std::regex_match(entry.tag, kPlace))
          << entry.tag;
    }
  }
}

TEST(Docs, ManPageDescribesEveryVariableTheProgramReads) {
  std::set<std::string> documented;
  for (const Entry& entry : ManEntries())
    if (entry.section == "ENVIRONMENT") documented.insert(entry.tag);
  const std::set<std::string> used = ProgramVariables();
  for (const char* name : {"RA", "TALLYSYS", "PATH", "TALLYBOX_DRIVE_X", "TERM"})
    EXPECT_TRUE(used.contains(name)) << name << " is no longer read by the program";
  for (const std::string& name : used) EXPECT_TRUE(documented.contains(name)) << name;
  // The one documented variable that only the C library reads.
  std::set<std::string> known = used;
  known.insert("TZ");
  for (const std::string& name : documented) EXPECT_TRUE(known.contains(name)) << name;
}

TEST(Docs, GuideListsExactlyTheExitCodesWithTheirMessagesAndWhatToDo) {
  const auto table = GuideTable("Exit codes", kNumber);
  std::set<std::string> expected = AbortCodes();
  expected.merge(SignalCodes());
  expected.insert("0");
  EXPECT_EQ(Keys(table), expected);
  // The summary rows name every Abort code, and the signals' codes.
  std::vector<std::set<std::string>> summaries;
  for (const Row& row : GuideRows()) {
    if (row.section != "Exit codes" || row.cells.empty()) continue;
    const std::vector<std::string> spans = CodeSpans(row.cells[0]);
    if (spans.size() >= 2) summaries.emplace_back(spans.begin(), spans.end());
  }
  EXPECT_EQ(summaries, (std::vector<std::set<std::string>>{AbortCodes(), SignalCodes()}));
  for (const std::string& code : AbortCodes()) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(table.contains(code));
    ASSERT_EQ(table.at(code).cells.size(), 4u) << "code, cause, message, what to do";
    const std::vector<std::string> spans = CodeSpans(table.at(code).cells[2]);
    // The guide writes the message with the mailer directory left out, as *dir* after the span.
    EXPECT_EQ(MessageLineList(std::stoi(code), ""),
              code == std::to_string(fatal::kInputHeld) ? std::vector<std::string>{} : spans);
  }
  for (const std::string& code : expected) {
    if (code == "0") continue;
    SCOPED_TRACE(code);
    ASSERT_EQ(table.at(code).cells.size(), 4u);
    EXPECT_FALSE(Trim(table.at(code).cells[3]).empty()) << "what to do";
  }
}

// The diagnostic line names a place and an error number in the words of the guide's tables.
TEST(Docs, DiagnosticLineSpeaksTheWordsOfTheGuidesTables) {
  const auto unquoted = [](std::string text) {
    std::erase(text, '`');
    return Trim(text);
  };
  const auto places = GuideTable("Run-time errors", kPlace);
  for (Place place : kAllPlaces) {
    SCOPED_TRACE(PlaceText(place));
    ASSERT_TRUE(places.contains(PlaceText(place)));
    EXPECT_EQ(PlaceWords(place), unquoted(places.at(PlaceText(place)).cells.at(1)));
  }
  const auto numbers = GuideTable("Run-time errors", kThreeDigits);
  for (const std::string& number : ErrorNumbers()) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(numbers.contains(number));
    EXPECT_EQ(ErrorWords(std::stoi(number)), unquoted(numbers.at(number).cells.at(1)));
  }
}

TEST(Docs, GuideListsExactlyTheRunTimeErrorNumbersAndPlaces) {
  EXPECT_EQ(Keys(GuideTable("Run-time errors", kThreeDigits)), ErrorNumbers());
  EXPECT_EQ(Keys(GuideTable("Run-time errors", kPlace)), Places());
}

TEST(Docs, ManPageAndGuideTellTheSamePlaces) {
  const auto man = ManTable("DIAGNOSTICS", "Places", kPlace);
  const auto guide = GuideTable("Run-time errors", kPlace);
  ASSERT_EQ(man.size(), std::size(kAllPlaces));
  for (const auto& [place, entry] : man) {
    SCOPED_TRACE(place);
    ASSERT_TRUE(guide.contains(place));
    std::string man_text;
    for (const std::string& line : entry.body) man_text += (man_text.empty() ? "" : " ") + line;
    std::string guide_text = guide.at(place).cells.at(1);
    std::erase(guide_text, '`');
    // The page writes sentences, the guide table cells: the first letter's case and a final
    // full stop may differ.
    auto squeeze = [](std::string text) {
      text = Trim(text);
      if (!text.empty() && text.back() == '.') text.pop_back();
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(text[0]));
      return text;
    };
    EXPECT_EQ(squeeze(man_text), squeeze(guide_text));
  }
}

}  // namespace
}  // namespace tb
