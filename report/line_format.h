// SPDX-License-Identifier: GPL-3.0-or-later
// The line formats: a report file as the board shows a display file, lines of code page 437
// text ended by CR LF, in the columns of a 79-character page. Every page has the same frame:
// the heading, the title centred with its underline under it, an empty line, the column header
// and the rule; then the rows in their columns (row_columns.h); an empty line before each
// closing line (the totals, the count or the notice); an empty line and the closing prompt,
// whose byte 0x01 is where the board waits for Enter; two empty lines after it but on the last
// page.
//
// Two line formats differ only in their LineStyle: what comes before each piece of a tone (a
// colour sequence, or nothing), what begins a page, how the heading ends and the character of
// the underline and the rule.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "report/report_format.h"
#include "report/text_file.h"

namespace tb {

struct LineStyle {
  std::string_view page_start;   // before the heading of every page
  std::string_view heading_end;  // after the heading, before its line end
  char rule = '-';               // the underline's and the rule's character
  // Written before a piece of each tone; none for Tone::kKeep.
  std::array<std::string_view, kToneCount> tones{};
};

// The writer of a line format. The style is used for as long as the writer is.
std::unique_ptr<FormatWriter> MakeLineWriter(TextFile& file, const LineStyle& style);

}  // namespace tb
