// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tb {
namespace {

// Tabulates directory-part and trailing-separator results beside the expected strings, then
// compares them row by row.
struct Case {
  std::string got;
  std::string want;
};

TEST(PathText, PathsTakenApart) {
  // A root keeps its separator, so "C:\PROG.EXE" gives "C:\", while "C:\TOOLS\PROG.EXE" drops it.
  // The separator added is "/", even after backslashes; empty text and a bare "C:" gain none.
  const Case cases[] = {
      {DirOfPath("C:\\TOOLS\\PROG.EXE"), "C:\\TOOLS"},
      {DirOfPath("C:\\PROG.EXE"), "C:\\"},
      {DirOfPath("C:\\DIR\\"), "C:\\DIR"},
      {DirOfPath("C:PROG.EXE"), "C:"},
      {DirOfPath("PROG.EXE"), ""},
      {DirOfPath(""), ""},
      {DirOfPath("C:"), "C:"},
      {DirOfPath("\\"), "\\"},
      {DirOfPath("\\PROG.EXE"), "\\"},
      {DirOfPath("/usr/bin/tallybox"), "/usr/bin"},
      {DirOfPath("/tallybox"), "/"},
      {WithBackslash(""), ""},
      {WithBackslash("C:"), "C:"},
      {WithBackslash("C:\\RA"), "C:\\RA/"},
      {WithBackslash("C:\\RA\\"), "C:\\RA\\"},
      {WithBackslash("/srv/bbs/ra"), "/srv/bbs/ra/"},
      {WithBackslash("/srv/bbs/ra/"), "/srv/bbs/ra/"},
      {WithBackslash(std::string(255, 'd')), std::string(255, 'd') + "/"},
  };
  // EXPECT_EQ does not end the test, so one run reports every mismatching row.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace tb
