// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/page_frame.h"

#include "base/text.h"
#include "platform/cp437.h"

namespace tb {
namespace {

// Writes the parts that all pages have in common, each to both files in step: plain text to the
// .ASC file, the same text with colour sequences to the .ANS file. A colour stays set until the
// next sequence, so the order of the writes decides how later text looks.
constexpr std::size_t kPageWidth = 79;
constexpr std::string_view kTitlePhrase = "Tallybox Bulletin Board & Mail Callers Summary!";
// RepeatChar takes one char. In code page 437 the box line is a single byte, so the first byte is
// the whole character.
constexpr char kBoxLine = TB_CP437("─")[0];
constexpr std::string_view kClearScreen = "\x1b[2J";

}  // namespace

// With a version text of 13 characters the line has 47 + 3 + 13 = 63, and half of the 17 left over
// gives 8 blanks; " (286)" adds 6, which leaves 11 and gives 5.
Headings BuildHeadings(bool is286, std::string_view version) {
  // The blanks put the text after them in the middle of an 80-column line.
  std::string lead_and_phrase = is286 ? Spaces(5) : Spaces(8);
  lead_and_phrase += kTitlePhrase;
  if (is286) lead_and_phrase += " (286)";
  lead_and_phrase += TB_CP437(" ∙ ");
  Headings headings;
  headings.plain = lead_and_phrase + std::string(version) + "\r\n";
  headings.coloured = std::string(ans::kYellow) + lead_and_phrase + std::string(version) + "\n\r";
  return headings;
}

void WritePageTop(ReportFiles& files, const Headings& headings, std::string_view title,
                  std::string_view column_header) {
  const std::string centred_title = CenterText(title, kPageWidth);

  TextFile& asc = files.asc();
  // The heading brings its own line end, so the EndLine after it makes an empty line above the
  // title.
  asc.Write(headings.plain);
  asc.EndLine();
  asc.Write(centred_title);
  asc.EndLine();
  asc.Write(CenterWith(RepeatChar('-', title.size()), ' ', kPageWidth));
  asc.EndLine();
  asc.EndLine();
  asc.Write(column_header);
  asc.EndLine();
  asc.Write(RepeatChar('-', kPageWidth));
  asc.EndLine();

  // This local hides the namespace of the same name only for plain uses; before "::" the compiler
  // still finds the namespace.
  TextFile& ans = files.ans();
  ans.Write(kClearScreen);
  ans.Write(headings.coloured);
  ans.EndLine();
  ans.Write(ans::kWhite);
  ans.Write(centred_title);
  ans.EndLine();
  ans.Write(ans::kRed);
  ans.Write(CenterWith(RepeatChar(kBoxLine, title.size()), ' ', kPageWidth));
  ans.EndLine();
  ans.EndLine();
  ans.Write(ans::kGreen);
  ans.Write(column_header);
  ans.EndLine();
  ans.Write(ans::kGreen);
  ans.Write(RepeatChar(kBoxLine, kPageWidth));
  ans.EndLine();
}

void WriteEmptyLine(ReportFiles& files) {
  files.asc().EndLine();
  files.ans().EndLine();
}

void WriteLine(ReportFiles& files, std::span<const Piece> pieces) {
  TextFile& asc = files.asc();
  TextFile& ans = files.ans();
  for (const Piece& piece : pieces) {
    asc.Write(piece.text);
    if (!piece.colour.empty()) ans.Write(piece.colour);
    ans.Write(piece.text);
  }
  asc.EndLine();
  ans.EndLine();
}

void WriteCountLine(ReportFiles& files, std::size_t count) {
  const std::string number = NumStr(static_cast<std::int64_t>(count));
  WriteLine(
      files,
      {{"Total of ", ans::kMagenta}, {number, ans::kWhite}, {" call(s) today.", ans::kMagenta}});
}

void WritePageBottom(ReportFiles& files, bool last_page) {
  WriteEmptyLine(files);
  // The \x01 must stay last in its literal, since a hex digit right after it would be read as part
  // of the escape.
  WriteLine(files, {{"Press ", ans::kBlue},
                    {"[ENTER]", ans::kBlinkingYellow},
                    {" To Continue:\x01", ans::kNormalThenBlue}});
  if (last_page) return;
  WriteEmptyLine(files);
  WriteEmptyLine(files);
}

}  // namespace tb
