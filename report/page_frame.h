// SPDX-License-Identifier: GPL-3.0-or-later
// The frame every report page shares, in both files: above the rows the heading, the title
// (a page's prefix and the board's name) centred in 79 columns with its underline, an empty
// line, the column header and the rule; below them the closing prompt that ends the page with
// the byte 0x01 at which the board waits for Enter. Also the colours of the .ANS file and the
// count line the pages share.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "report/report_files.h"

namespace tb {

// The heading of every page, built once: with its own CR LF in the .ASC file, with LF CR and
// the heading colour in the .ANS file.
struct Headings {
  std::string plain;
  std::string coloured;
};
// version: "Version 0.06ß" as the banner shows it.
Headings BuildHeadings(bool is286, std::string_view version);

// The colours of the .ANS file as their SGR sequences: the bright colours (attribute 1), the
// blinking yellow of "[ENTER]", and the prompt's last colour, which first puts the attribute
// back to normal (ending the blink) and then sets bright blue again.
namespace ans {
inline constexpr std::string_view kRed = "\x1b[1;31m";
inline constexpr std::string_view kGreen = "\x1b[1;32m";
inline constexpr std::string_view kYellow = "\x1b[1;33m";
inline constexpr std::string_view kBlue = "\x1b[1;34m";
inline constexpr std::string_view kMagenta = "\x1b[1;35m";
inline constexpr std::string_view kCyan = "\x1b[1;36m";
inline constexpr std::string_view kWhite = "\x1b[1;37m";
inline constexpr std::string_view kBlinkingYellow = "\x1b[5;33m";
inline constexpr std::string_view kNormalThenBlue = "\x1b[0;34m\x1b[1;34m";
}  // namespace ans

// A piece of a report line: its text, and the .ANS colour sequence set just before it (none:
// the piece keeps the colour of the piece before it).
struct Piece {
  std::string_view text;
  std::string_view colour = {};
};
// One line in both files: the .ASC file gets the texts, the .ANS file the colours and the
// texts; then the line end.
void WriteLine(ReportFiles& files, std::span<const Piece> pieces);
inline void WriteLine(ReportFiles& files, std::initializer_list<Piece> pieces) {
  WriteLine(files, std::span(pieces.begin(), pieces.size()));
}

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
