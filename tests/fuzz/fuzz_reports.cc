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
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "readers/callers_reader.h"
#include "readers/config_reader.h"
#include "readers/history_reader.h"
#include "report/report_writer.h"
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
  return 0;
}
