#include "report/callers_page.h"

#include <string>

namespace tb {
namespace {

constexpr std::string_view kTitlePrefix = "Todays Callers on ";
constexpr std::string_view kColumnHeader =
    "Name                 Line  BaudRate  LogOn  LogOff  Times Location";

// The fields as the reader formatted them, with fixed gaps of blanks: nothing is padded here.
void WriteCallerRow(ReportFiles& files, const CallerEntry& entry) {
  TextFile& asc = files.asc();
  asc.Write(entry.Name.view());
  asc.Write(" ");
  asc.Write(entry.Line.view());
  asc.Write("  ");
  asc.Write(entry.Baud.view());
  asc.Write("    ");
  asc.Write(entry.LogOn.view());
  asc.Write("  ");
  asc.Write(entry.LogOff.view());
  asc.Write("   ");
  asc.Write(entry.Times.view());
  asc.Write("  ");
  asc.Write(entry.City.view());
  asc.EndLine();

  TextFile& ans = files.ans();
  ans.Write(Colour(1, 36));
  ans.Write(entry.Name.view());
  ans.Write(" ");
  ans.Write(Colour(1, 37));
  ans.Write(entry.Line.view());
  ans.Write("  ");
  ans.Write(Colour(1, 31));
  ans.Write(entry.Baud.view());
  ans.Write("    ");
  ans.Write(Colour(1, 33));
  ans.Write(entry.LogOn.view());
  ans.Write("  ");
  ans.Write(entry.LogOff.view());
  ans.Write("   ");
  ans.Write(Colour(1, 35));
  ans.Write(entry.Times.view());
  ans.Write("  ");
  ans.Write(Colour(1, 33));
  ans.Write(entry.City.view());
  ans.EndLine();
}

}  // namespace

void WriteCallersPage(ReportFiles& files, const Headings& headings, std::string_view bbs_name,
                      const CallerList& callers) {
  WritePageTop(files, headings, std::string(kTitlePrefix) + std::string(bbs_name), kColumnHeader);
  for (const CallerEntry& entry : callers) WriteCallerRow(files, entry);
  WriteEmptyLine(files);
  WriteCountLine(files, callers.size());
  WritePageBottom(files, false);
}

}  // namespace tb
