// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/callers_page.h"

#include <string>

namespace tb {
namespace {

constexpr std::string_view kTitlePrefix = "Todays Callers on ";
constexpr std::string_view kColumnHeader =
    "Name                 Line  BaudRate  LogOn  LogOff  Times Location";

// The fields as the reader formatted them, with fixed gaps of blanks: nothing is padded here.
void WriteCallerRow(ReportFiles& files, const CallerEntry& entry) {
  const std::string yellow = Colour(1, 33);
  WriteLine(files, {{entry.Name.view(), Colour(1, 36)},
                    {" "},
                    {entry.Line.view(), Colour(1, 37)},
                    {"  "},
                    {entry.Baud.view(), Colour(1, 31)},
                    {"    "},
                    {entry.LogOn.view(), yellow},
                    {"  "},
                    {entry.LogOff.view()},
                    {"   "},
                    {entry.Times.view(), Colour(1, 35)},
                    {"  "},
                    {entry.City.view(), yellow}});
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
