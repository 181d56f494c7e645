// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/callers_page.h"

#include <string>

namespace tb {
namespace {

// Ends in a blank because the board's name is appended directly to it.
constexpr std::string_view kTitlePrefix = "Todays Callers on ";
// Its spacing has to agree with the gaps in WriteCallerRow: LogOff starts seven columns after
// LogOn, which a five-character time and the two-blank gap fill.
constexpr std::string_view kColumnHeader =
    "Name                 Line  BaudRate  LogOn  LogOff  Times Location";

// The fields as the reader formatted them, with fixed gaps of blanks: nothing is padded here.
void WriteCallerRow(ReportFiles& files, const CallerEntry& entry) {
  // LogOff names no colour and so stays in LogOn's yellow; the city names yellow again because
  // Times switched to magenta.
  WriteLine(files, {{entry.Name.view(), ans::kCyan},
                    {" "},
                    {entry.Line.view(), ans::kWhite},
                    {"  "},
                    {entry.Baud.view(), ans::kRed},
                    {"    "},
                    {entry.LogOn.view(), ans::kYellow},
                    {"  "},
                    {entry.LogOff.view()},
                    {"   "},
                    {entry.Times.view(), ans::kMagenta},
                    {"  "},
                    {entry.City.view(), ans::kYellow}});
}

}  // namespace

// An empty list takes the same path: the loop writes no row, and the count line gets 0.
void WriteCallersPage(ReportFiles& files, const Headings& headings, std::string_view bbs_name,
                      const CallerList& callers) {
  WritePageTop(files, headings, std::string(kTitlePrefix) + std::string(bbs_name), kColumnHeader);
  for (const CallerEntry& entry : callers) WriteCallerRow(files, entry);
  WriteEmptyLine(files);
  WriteCountLine(files, callers.size());
  WritePageBottom(files, false);
}

}  // namespace tb
