// SPDX-License-Identifier: GPL-3.0-or-later
// The report writer fed with what the readers made of a whole board. The input is a board in
// one piece:
//   CONFIG.RA record (6331 bytes; BbsName, SysopName and ExcludeSysop are used, the two
//   directories are replaced by the scratch directory, and the low bits of the record's first
//   byte choose the 80286 heading and the quiet run),
//   a 32-bit little-endian length L and L bytes of LASTCALL.BBS,
//   a 32-bit little-endian length I and I bytes of INBOUND.HIS,
//   the rest: OUTBOUND.HIS.
// Lengths beyond the input are cut to what is left, and each file to whole records. Today is
// the date of the second inbound record, else of the second outbound record. Both report files
// must then be there, framed as every report is, and hold the same text but for the colours,
// with no control byte but those of the frame: every field's control bytes are shown as '?'.
// The web files are written too; when today is a date a host can have (as the product's always
// is), the page may hold only its own elements, attributes and references, one row for each
// caller and call, and the JSON the sums and counts of the pages. With TALLYBOX_FUZZ_WEB_KEEP
// set to a directory, every fifth input's three files are kept there (up to 200), for the
// schema and the strict HTML5 parser to see (tests/fuzz/web_files.sh).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "readers/callers_reader.h"
#include "readers/config_reader.h"
#include "readers/history_reader.h"
#include "report/report_writer.h"
#include "report/web_text.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/frame_controls.h"
#include "tests/support/test_run.h"

namespace {

constexpr std::size_t kCallerRecord = 118;
constexpr std::size_t kHistoryRecord = 102;
constexpr std::string_view kClosingPrompt = "Press [ENTER] To Continue:\x01\r\n";
constexpr std::string_view kColouredPromptEnd = " To Continue:\x01\r\n";

// The next piece of the input: a length word, then that many bytes (or what is left).
std::span<const std::uint8_t> TakePiece(std::span<const std::uint8_t>& rest) {
  if (rest.size() < 4) {
    rest = {};
    return {};
  }
  const auto length = static_cast<std::uint32_t>(tb::fuzz::Le32(rest, 0));
  rest = rest.subspan(4);
  const std::size_t taken = length < rest.size() ? length : rest.size();
  const std::span<const std::uint8_t> piece = rest.first(taken);
  rest = rest.subspan(taken);
  return piece;
}

// A report file with what only the .ANS file has taken out: every colour or clear-screen
// sequence (ESC, "[", digits and semicolons, "m" or "J") dropped, the box-drawing line as a
// hyphen, and the coloured heading's LF CR with the line end after it as CR LF CR LF. Both
// files must then be the same text, the .ANS file being the .ASC file in colour. Input texts
// get the same treatment in both, and in both every input text is followed by a blank or a
// line end, so that no sequence can form across the edge of one.
std::string WithoutColour(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t end = tb::testing::SequenceEnd(text, i); end != i) {
      i = end - 1;
      continue;
    }
    plain += text[i] == '\xC4' ? '-' : text[i];
  }
  // The coloured heading ends in LF CR, and its line end follows.
  std::string ordered;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain.compare(i, 4, "\n\r\r\n") == 0) {
      ordered += "\r\n\r\n";
      i += 3;
    } else {
      ordered += plain[i];
    }
  }
  return ordered;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool OneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view known : words)
    if (word == known) return true;
  return false;
}

// The page holds only its own markup: every "<" opens one of its elements with its attributes,
// every "&" is one of the five references of the texts, no control byte but the line ends.
// The style sheet, which no field reaches, is passed over.
void CheckPageMarkup(std::string_view page) {
  using tb::fuzz::Check;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const char c = page[i];
    Check((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || c == '\n',
          "the page holds a control byte");
    if (c == '&') {
      const std::string_view at = page.substr(i);
      Check(at.starts_with("&amp;") || at.starts_with("&lt;") || at.starts_with("&gt;") ||
                at.starts_with("&quot;") || at.starts_with("&#39;"),
            "the page holds a reference of a field");
      continue;
    }
    if (c != '<') continue;
    const std::size_t end = page.find('>', i);
    Check(end != std::string_view::npos, "a tag of the page is not closed");
    std::string_view tag = page.substr(i + 1, end - i - 1);
    if (tag == "!DOCTYPE html") continue;
    if (tag.starts_with('/')) tag.remove_prefix(1);
    const std::string_view name = tag.substr(0, tag.find(' '));
    Check(OneOf(name, {"html", "head",    "meta",  "title",  "style", "body",  "main", "h1",
                       "h2",   "section", "table", "thead",  "tbody", "tfoot", "tr",   "th",
                       "td",   "p",       "span",  "footer", "time",  "a"}),
          "the page holds an element of a field");
    // The attributes: name="value", the value without a quote or a "<".
    for (std::size_t at = name.size(); at < tag.size();) {
      Check(tag[at] == ' ', "an attribute is not set off by a blank");
      const std::size_t equals = tag.find('=', at);
      Check(equals != std::string_view::npos && tag[equals + 1] == '"', "an attribute unquoted");
      Check(OneOf(tag.substr(at + 1, equals - at - 1),
                  {"lang", "charset", "name", "content", "http-equiv", "class", "id",
                   "aria-labelledby", "scope", "colspan", "datetime", "href"}),
            "the page holds an attribute of a field");
      const std::size_t close = tag.find('"', equals + 2);
      Check(close != std::string_view::npos, "an attribute value is not closed");
      Check(tag.substr(equals + 2, close - equals - 2).find('<') == std::string_view::npos,
            "an attribute value holds a tag");
      at = close + 1;
    }
    if (name == "style" && !page.substr(i + 1).starts_with('/')) {
      i = page.find("</style>", i);
      Check(i != std::string_view::npos, "the style sheet is not closed");
      --i;
      continue;
    }
    i = end;
  }
}

std::size_t Occurrences(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// Every fifth input's files, up to 200 of each, in the directory of TALLYBOX_FUZZ_WEB_KEEP.
void KeepWebFiles(const std::string& page, const std::string& data, const std::string& asc) {
  static int inputs = 0;
  const char* keep = std::getenv("TALLYBOX_FUZZ_WEB_KEEP");
  if (!keep || !*keep || inputs++ % 5 != 0 || inputs > 1000) return;
  const std::string stem = std::string(keep) + "/" + std::to_string(inputs / 5);
  for (const auto& [extension, bytes] :
       {std::pair{".html", &page}, std::pair{".json", &data}, std::pair{".asc", &asc}}) {
    std::FILE* file = std::fopen((stem + extension).c_str(), "wb");
    tb::fuzz::Check(file != nullptr, "cannot keep a web file");
    std::fwrite(bytes->data(), 1, bytes->size(), file);
    std::fclose(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tb;
  using namespace tb::fuzz;
  if (size < kConfigRecordSize) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const std::span<const std::uint8_t> record = input.first(kConfigRecordSize);
  std::span<const std::uint8_t> rest = input.subspan(kConfigRecordSize);
  const auto callers_file = WholeRecords(TakePiece(rest), kCallerRecord);
  const auto inbound_file = WholeRecords(TakePiece(rest), kHistoryRecord);
  const auto outbound_file = WholeRecords(rest, kHistoryRecord);

  WriteScratchFile("LASTCALL.BBS", callers_file);
  WriteScratchFile("INBOUND.HIS", inbound_file);
  WriteScratchFile("OUTBOUND.HIS", outbound_file);

  RaConfig config = DecodeConfig(record.first<kConfigRecordSize>());
  config.DisplayDir = ScratchDir();
  config.LastCallDir = ScratchDir();
  DosDate today{1994, 6, 1};
  for (const auto& file : {inbound_file, outbound_file}) {
    if (file.size() >= 2 * kHistoryRecord) {
      today = {Le16(file, kHistoryRecord), Le16(file, kHistoryRecord + 2),
               Le16(file, kHistoryRecord + 4)};
      break;
    }
  }

  testing::TestRun run;
  const CallerList callers = ReadCallers(run, config, false);
  const MailCalls mail =
      ReadMailCalls(run, ScratchDir() + "/", "Inbound.His", "Outbound.His", today, false);

  ReportInput report;
  report.is286 = (record[0] & 1) != 0;
  report.quiet = (record[0] & 2) != 0;
  report.program_name = "TALLYBOX";
  report.version = TB_CP437("Version 0.06ß");
  report.display_dir = config.DisplayDir;
  static const std::string web_dir = [] {
    const std::string dir = ScratchDir() + "/web";
    std::filesystem::create_directory(dir);
    return dir;
  }();
  report.web_dir = web_dir;
  report.version_number = TB_CP437("0.06ß");
  report.today = today;
  report.made = {{2026, 5, 17, 23, 50, 1}, -210};
  report.bbs_name = config.BbsName;
  report.callers = &callers;
  report.mail = &mail;
  WriteReports(run, report);

  const std::string asc = ReadScratchFile("TALLYBOX.ASC");
  const std::string ans = ReadScratchFile("TALLYBOX.ANS");
  const std::string heading_start = report.is286 ? "     Tallybox" : "        Tallybox";
  Check(asc.compare(0, heading_start.size(), heading_start) == 0, ".ASC heading");
  Check(ans.compare(0, 4, "\x1b[2J") == 0, ".ANS clear screen");
  Check(EndsWith(asc, kClosingPrompt), ".ASC ends with the closing prompt");
  Check(EndsWith(ans, kColouredPromptEnd), ".ANS ends with the closing prompt");
  Check(WithoutColour(asc) == WithoutColour(ans), ".ANS is the .ASC text in colour");
  Check(tb::testing::StrayControl(asc, false) == std::string_view::npos,
        ".ASC holds no control byte but the frame's");
  Check(tb::testing::StrayControl(ans, true) == std::string_view::npos,
        ".ANS holds no control byte but the frame's");
  Check(asc.find('\x1b') == std::string::npos, ".ASC holds no ESC");
  const std::string count_line =
      "Total of " + std::to_string(callers.size() % 256) + " call(s) today.\r\n";
  const std::string count_line_wide =
      "Total of " + std::to_string(callers.size()) + " call(s) today.\r\n";
  Check(asc.find(count_line) != std::string::npos || asc.find(count_line_wide) != std::string::npos,
        ".ASC count of callers");

  const std::string page = ReadScratchFile("web/tallybox.html");
  const std::string json = ReadScratchFile("web/tallybox.json");
  if (!IsRealDate(today)) return 0;
  CheckPageMarkup(page);
  Check(Occurrences(page, "<tr><td") ==
            callers.size() + mail.InboundCalls.size() + mail.OutboundCalls.size(),
        "the page has a row for each caller and call");
  Check(json.find("\n    \"count\": " + std::to_string(callers.size()) + "\n  },\n  \"inbound\"") !=
            std::string::npos,
        "the JSON counts the callers");
  const MailTotals& sums = mail.Totals;
  const auto totals = [](std::int64_t sent, std::int64_t received) {
    return "\n    \"totals\": {\"sent\":" + std::to_string(sent) +
           ",\"received\":" + std::to_string(received);
  };
  Check(json.find(totals(sums.InboundSent, sums.InboundReceived) + "},\n    \"count\": " +
                  std::to_string(mail.InboundCalls.size()) + "\n") != std::string::npos,
        "the JSON has the inbound page's sums and count");
  Check(json.find(totals(sums.OutboundSent, sums.OutboundReceived) +
                  ",\"cost\":" + std::to_string(sums.OutboundCost) + "},\n    \"count\": " +
                  std::to_string(mail.OutboundCalls.size()) + "\n") != std::string::npos,
        "the JSON has the outbound page's sums and count");
  KeepWebFiles(page, json, asc);
  return 0;
}
