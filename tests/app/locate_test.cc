// SPDX-License-Identifier: GPL-3.0-or-later
// SearchFile and LocateDir in the process: the exact texts of the located directories and of
// the found paths, which the run then appends file names to.
#include "app/locate.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/run_binary.h"

namespace tb {
namespace {

using testing::MakeDirs;
using testing::TempDir;
using testing::WriteFile;

// The variables and the current directory of one case, put back afterwards.
class Scene {
 public:
  // A null pointer removes the variable while an empty string sets it to nothing, and the cases
  // below need both. The old directory has to be read before chdir; if that fails, old_cwd_ stays
  // empty and the destructor does not change back.
  Scene(const std::string& cwd, const char* ra, const char* path) {
    Save("RA", ra);
    Save("PATH", path);
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer)) old_cwd_ = buffer;
    EXPECT_EQ(::chdir(cwd.c_str()), 0);
  }
  // The tests declare their TempDir before the Scene, so this runs first and the process has left
  // the directory before the TempDir is destroyed.
  ~Scene() {
    for (const auto& [name, value] : saved_)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    if (!old_cwd_.empty()) {
      EXPECT_EQ(::chdir(old_cwd_.c_str()), 0);
    }
  }

 private:
  void Save(const std::string& name, const char* value) {
    const char* old = ::getenv(name.c_str());
    // The old value is copied at once because setenv may invalidate the pointer from getenv.
    // nullopt records that the variable was unset, so that it is removed again and not restored as
    // an empty one.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::string old_cwd_;
};

TEST(LocateDir, DirectoryTexts) {
  TempDir dir;
  MakeDirs(dir / "cwd/X");
  WriteFile(dir / "cwd/X/CONFIG.RA", "");
  MakeDirs(dir / "elsewhere");
  WriteFile(dir / "elsewhere/config.ra", "");
  MakeDirs(dir / "here");
  WriteFile(dir / "here/Config.Ra", "");
  const std::string cwd = dir / "cwd";
  // A non-empty RA is taken as it stands, without a look at the disk: "C:\RA" counts as located
  // though no such directory exists, and only gains a "/" when it ends in neither separator.
  // Otherwise the search decides. With PATH "/nonexistent::X" the first entry lacks the file, the
  // empty one is passed over and X gives "X/". A PATH entry keeps its own spelling, so ELSEWHERE
  // stays in capitals although the disk has "elsewhere". When nothing is found, directory holds
  // the file name.
  const struct {
    const char* what;
    std::string cwd;
    std::optional<std::string> ra, path;
    bool located;
    std::string directory;
  } cases[] = {
      {"value without separator", cwd, "C:\\RA", "", true, "C:\\RA/"},
      {"value with a backslash", cwd, "C:\\RA\\", "", true, "C:\\RA\\"},
      {"value with a slash", cwd, "/srv/ra/", "", true, "/srv/ra/"},
      {"a drive alone", cwd, "C:", "", true, "C:/"},
      {"blanks only", cwd, "  ", "", true, "  /"},
      {"a long value is never cut", cwd, std::string(300, 'r'), "", true,
       std::string(300, 'r') + "/"},
      {"found as named", dir / "here", std::nullopt, "", true, ""},
      {"empty value, found as named", dir / "here", "", "", true, ""},
      {"relative PATH entry", cwd, std::nullopt, "/nonexistent::X", true, "X/"},
      {"relative entry with a slash", cwd, std::nullopt, "X/", true, "X/"},
      {"absolute entry, other case", cwd, std::nullopt, "::" + dir / "ELSEWHERE", true,
       dir / "ELSEWHERE/"},
      {"not located: the file name", cwd, std::nullopt, "/nonexistent:", false, "Config.Ra"},
      {"no PATH at all", cwd, std::nullopt, std::nullopt, false, "Config.Ra"},
  };
  for (const auto& c : cases) {
    // The scene lasts for one turn of the loop, so each case starts from the original variables
    // and directory.
    const Scene scene(c.cwd, c.ra ? c.ra->c_str() : nullptr, c.path ? c.path->c_str() : nullptr);
    const LocatedDir located = LocateDir("RA", "Config.Ra");
    EXPECT_EQ(located.located, c.located) << c.what;
    EXPECT_EQ(located.directory, c.directory) << c.what;
  }
}

TEST(SearchFile, FoundPaths) {
  TempDir dir;
  MakeDirs(dir / "a");
  MakeDirs(dir / "b");
  WriteFile(dir / "b/INBOUND.HIS", "");
  WriteFile(dir / "a/inbound.his", "");
  // Both directories hold the file under different spellings, and b stands first in PATH although
  // a sorts before it.
  const Scene scene(dir.path(), nullptr, ("::" + dir / "b" + ":" + dir / "a").c_str());
  std::string found = "untouched";
  // An empty name fails without writing to found, unlike a name that is searched for and missed,
  // which is copied into it at the end of this test.
  EXPECT_FALSE(SearchFile("", found));
  EXPECT_EQ(found, "untouched");
  // The first entry that holds the file wins; the name keeps the program's spelling.
  EXPECT_TRUE(SearchFile("Inbound.His", found));
  EXPECT_EQ(found, dir / "b/Inbound.His");
  // A name with a DOS directory part is found from the current directory, here as a/inbound.his,
  // and comes back exactly as given, backslash included.
  EXPECT_TRUE(SearchFile("a\\INBOUND.HIS", found));
  EXPECT_EQ(found, "a\\INBOUND.HIS");
  EXPECT_FALSE(SearchFile("Outbound.His", found));
  EXPECT_EQ(found, "Outbound.His");
}

}  // namespace
}  // namespace tb
