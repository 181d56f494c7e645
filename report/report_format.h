// SPDX-License-Identifier: GPL-3.0-or-later
// A report format: the writer of one report file (FormatWriter), told what the report is of
// and then the three pages one step at a time with the run's data as the readers left it, and
// its entry in the table of formats (ReportFormat: the file's directory and extension, the
// number of its error places, how its writer is made).
// Every format lays the data out and renders the colours by meaning (Tone) its own way; the
// report writer (report_writer.h) drives them all together, and ReportFiles (report_files.h)
// commits their files together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/run_data.h"
#include "platform/local_time.h"
#include "platform/system.h"
#include "report/row_columns.h"
#include "report/text_file.h"

namespace tb {

enum class PageKind : std::uint8_t { kCallers, kInbound, kOutbound };

// What the report as a whole is of, told to every format before its first page.
struct ReportHead {
  std::string_view generator;  // "Tallybox", or "Tallybox/286" for the 80286 build
  std::string_view version;    // the version number, "0.06ß" (CP437)
  std::string_view bbs_name;   // as stored (CP437), whole
  DosDate date;                // today: the day whose callers and calls the pages list
  LocalMoment made;            // when the report was made
};

// What a page starts with: which page it is, the heading every page carries, the title (the
// page's prefix and the board's name with its control bytes as '?'), and whether it is the last
// page of the report.
struct PageHead {
  PageKind kind = PageKind::kCallers;
  std::string_view heading;
  std::string_view title;
  bool last = false;
};

// The day's sums of a mail page; cost on the outbound page only.
struct PageTotals {
  std::int64_t sent = 0;
  std::int64_t received = 0;
  std::int64_t cost = 0;
};

// The colours of the reports by what they mark. kKeep marks a piece that keeps the colour of
// the piece before it.
enum class Tone : std::uint8_t {
  kKeep,
  kHeading,
  kTitle,
  kUnderline,
  kColumnHeader,
  kRule,
  kCallerName,
  kCallerLine,
  kCallerBaud,
  kCallerLogOn,  // and the log-off time after it
  kCallerTimes,
  kCallerCity,
  kCallTime,
  kCallAddress,
  kCallSystem,
  kCallAmount,  // the amount sent, and the amount received after it
  kCallCost,
  kTotalsLabel,
  kTotalsSums,  // the outbound page's; the inbound page's keep the label's colour
  kNotice,      // no calls today
  kCountWords,
  kCountNumber,
  kPrompt,
  kPromptKey,
  kPromptAfterKey,
};
inline constexpr std::size_t kToneCount = static_cast<std::size_t>(Tone::kPromptAfterKey) + 1;

// The writer of one format's file. First comes ReportStart; then each page comes as PageStart, its
// rows in list order, its closing steps (callers: Count; mail with calls: Totals and Count; mail
// without: NoCalls), then PageEnd. Every write goes to the writer's TextFile, which keeps the first
// failure; the report writer looks at it after each step.
class FormatWriter {
 public:
  virtual ~FormatWriter() = default;
  // Before the first page; the line formats take all they show from the pages' steps.
  virtual void ReportStart(const ReportHead&) {}
  virtual void PageStart(const PageHead& head) = 0;
  // A row: the values as stored, and its columns as the pages show them (row_columns.h), made
  // once for every format.
  virtual void CallerRow(const CallerEntry& entry, const CallerColumns& columns) = 0;
  // A row of the inbound or the outbound page, as PageStart said; the columns have the cost
  // on the outbound page only.
  virtual void MailRow(const MailCallEntry& entry, const MailColumns& columns) = 0;
  virtual void Totals(const PageTotals& totals) = 0;
  virtual void Count(std::size_t count) = 0;
  // notice: "No Inbound Calls Today" or "No Outbound Calls Today".
  virtual void NoCalls(std::string_view notice) = 0;
  virtual void PageEnd() = 0;
};

// Where a format's file goes: the board's display-file directory (CONFIG.RA's DisplayDir), or
// the web directory (TALLYBOX_WEB_DIR), whose files are written only when it is set.
enum class ReportDirectory : std::uint8_t { kDisplay, kWeb };

// A format's entry in the table of formats (report_formats.h).
struct ReportFormat {
  // Of the file's name: ProgramName, ".", extension; in the web directory all in lower case,
  // as web addresses spell them.
  std::string_view extension;
  std::uint32_t number;  // of its error places (ReportFilePlace); never reused
  std::unique_ptr<FormatWriter> (*make_writer)(TextFile& file);
  ReportDirectory directory = ReportDirectory::kDisplay;
};

}  // namespace tb
