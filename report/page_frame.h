// SPDX-License-Identifier: GPL-3.0-or-later
// The frame every report page shares, in both files: above the rows the heading, the title
// (a page's prefix and the board's name) centred in 79 columns with its underline, an empty
// line, the column header and the rule; below them the closing prompt that ends the page with
// the byte 0x01 at which the board waits for Enter. Also the colours of the .ANS file and the
// count line the pages share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_files.h"

namespace tb {

// The heading of every page, built once: with its own CR LF in the .ASC file, with LF CR and
// the heading colour in the .ANS file.
struct Headings {
  std::string plain;
  std::string coloured;
};
Headings BuildHeadings(bool is286);

// The .ANS colour attribute;colour, as its SGR sequence.
std::string Colour(std::uint8_t attribute, std::uint8_t colour);

// A piece of a report line: its text, and the .ANS colour sequence set just before it (none:
// the piece keeps the colour of the piece before it).
struct Piece {
  std::string_view text;
  std::string_view colour = {};
};
// One line in both files: the .ASC file gets the texts, the .ANS file the colours and the
// texts; then the line end.
void WriteLine(ReportFiles& files, const std::vector<Piece>& pieces);

// Heading, title, underline, empty line, column header and rule, in both files.
void WritePageTop(ReportFiles& files, const Headings& headings, std::string_view title,
                  std::string_view column_header);
// One empty line in both files.
void WriteEmptyLine(ReportFiles& files);
// "Total of ", the count, " call(s) today.", in both files.
void WriteCountLine(ReportFiles& files, std::size_t count);
// An empty line and the closing prompt, then two empty lines unless it is the last page.
void WritePageBottom(ReportFiles& files, bool last_page);

}  // namespace tb
