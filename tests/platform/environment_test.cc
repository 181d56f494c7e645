// SPDX-License-Identifier: GPL-3.0-or-later
// The program's environment as CP437 texts, and its own path.
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/cp437.h"
#include "platform/file_system.h"

namespace tb {
namespace {

TEST(Environment, ValuesAreHostBytesLookedUpInCapitalsAndShownAsCp437) {
  const struct {
    const char* host_value;  // as the host holds it, and as the program uses it
    std::string shown;       // what the console shows of it
  } cases[] = {
      {"/srv/bbs/ra", "/srv/bbs/ra"},
      {"/srv/Jürgen/FD/", std::string(TB_CP437("/srv/Jürgen/FD/"))},
      {"C:\\ÄRGER\\½", std::string(TB_CP437("C:\\ÄRGER\\½"))},
      {"  blanks  ", "  blanks  "},
      {"/srv/日本/RA",
       "/srv/?"
       "?/RA"},
      {"euro€sign", "euro?sign"},  // no CP437 byte
      {"bad\xFF\xC3(utf8",
       "bad?"
       "?(utf8"},                // not UTF-8: one "?" per byte
      {"cut\xE2\x94", "cut??"},  // a sequence cut short by the end
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::setenv("TALLYBOX_TEST_VAR", c.host_value, 1), 0);
    EXPECT_EQ(GetDosEnv("TALLYBOX_TEST_VAR"), c.host_value);
    EXPECT_EQ(GetDosEnv("tallybox_test_var"), c.host_value);
    EXPECT_EQ(Utf8ToCp437(GetDosEnv("TALLYBOX_TEST_VAR")), c.shown) << c.host_value;
  }
  ASSERT_EQ(::setenv("TALLYBOX_TEST_VAR", "", 1), 0);
  EXPECT_EQ(GetDosEnv("TALLYBOX_TEST_VAR"), "");
  ASSERT_EQ(::unsetenv("TALLYBOX_TEST_VAR"), 0);
  EXPECT_EQ(GetDosEnv("TALLYBOX_TEST_VAR"), "");
}

TEST(Environment, ProgramPathIsTheRealExecutable) {
  const std::string own = ProgramPath();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.front(), '/');
  char real[PATH_MAX];
  ASSERT_NE(::realpath("/proc/self/exe", real), nullptr);
  EXPECT_EQ(own, real);  // an ASCII build directory: the CP437 text is the host path
  EXPECT_TRUE(FileExists(own));
}

}  // namespace
}  // namespace tb
