// SPDX-License-Identifier: GPL-3.0-or-later
// Path texts resolved on a small host tree: case variants, the exact spelling winning, drive
// mappings, CP437 names, separators, and entries that are not plain files.
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "tests/support/run_binary.h"

namespace tb {
namespace {

using testing::MakeDirs;
using testing::TempDir;
using testing::WriteFile;

// Sets or clears one variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Changes the current directory for the length of a test.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer)) old_ = buffer;
    EXPECT_EQ(::chdir(dir.c_str()), 0);
  }
  ~ScopedCwd() {
    if (!old_.empty()) {
      EXPECT_EQ(::chdir(old_.c_str()), 0);
    }
  }

 private:
  std::string old_;
};

// root/Ra/CONFIG.RA          a file
// root/mix/DATA.TXT, Data.Txt, data.txt   three spellings of one name
// root/Jürgen/ÄRGER.TXT      a non-ASCII directory and file (UTF-8 on the host)
// root/dirlike/CONFIG.RA/    a directory named like the file
// root/odd/INBOUND.HIS       a fifo
// root/odd/OUTBOUND.HIS      a dangling link
// root/odd/loop1, loop2      links pointing at each other
// root/odd/tofile, todir     links to root/Ra/CONFIG.RA and to root/Ra
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(dir_ / "Ra");
    WriteFile(dir_ / "Ra/CONFIG.RA", "config");
    MakeDirs(dir_ / "mix");
    WriteFile(dir_ / "mix/DATA.TXT", "upper");
    WriteFile(dir_ / "mix/Data.Txt", "mixed");
    WriteFile(dir_ / "mix/data.txt", "lower");
    MakeDirs(dir_ / "Jürgen");
    WriteFile(dir_ / "Jürgen/ÄRGER.TXT", "umlaut");
    MakeDirs(dir_ / "dirlike/CONFIG.RA");
    MakeDirs(dir_ / "odd");
    ASSERT_EQ(::mkfifo((dir_ / "odd/INBOUND.HIS").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("nowhere", (dir_ / "odd/OUTBOUND.HIS").c_str()), 0);
    ASSERT_EQ(::symlink("loop2", (dir_ / "odd/loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", (dir_ / "odd/loop2").c_str()), 0);
    ASSERT_EQ(::symlink("../Ra/CONFIG.RA", (dir_ / "odd/tofile").c_str()), 0);
    ASSERT_EQ(::symlink("../Ra", (dir_ / "odd/todir").c_str()), 0);
  }

  TempDir dir_;
};

struct Case {
  std::string text;      // "@" stands for the tree's root
  std::string expected;  // the host path, "@" for the root; "" for none
  int dos_error;
  bool exists;
};

std::string Expand(const std::string& pattern, const std::string& root) {
  std::string out;
  for (char c : pattern)
    if (c == '@')
      out += root;
    else
      out += c;
  return out;
}

TEST_F(FileSystemTest, ResolvesPathTextsOnTheTree) {
  const Case cases[] = {
      // Exact spelling, other cases, either separator, separators in a row, a trailing one.
      {"@/Ra/CONFIG.RA", "@/Ra/CONFIG.RA", 0, true},
      {"@\\RA\\Config.Ra", "@/Ra/CONFIG.RA", 0, true},
      {"@/ra/config.ra", "@/Ra/CONFIG.RA", 0, true},
      {"@//Ra\\\\/CONFIG.RA", "@/Ra/CONFIG.RA", 0, true},
      {"@/Ra/", "@/Ra", 0, false},
      // The exact spelling wins; otherwise the first in byte order.
      {"@/mix/Data.Txt", "@/mix/Data.Txt", 0, true},
      {"@/mix/data.txt", "@/mix/data.txt", 0, true},
      {"@/mix/dAtA.tXt", "@/mix/DATA.TXT", 0, true},
      // A missing last component keeps the program's spelling; a missing directory is error 3.
      {"@/Ra/NEW.TXT", "@/Ra/NEW.TXT", 0, false},
      {"@/Ra/CONFIG.RA2", "@/Ra/CONFIG.RA2", 0, false},
      {"@/nodir/CONFIG.RA", "@/nodir/CONFIG.RA", 3, false},
      {"@/nodir/deeper/X", "@/nodir/deeper/X", 3, false},
      {"@/Ra/CONFIG.RA/X", "@/Ra/CONFIG.RA/X", 3, false},
      // A directory named like the file, a fifo, a dangling link, a link loop, good links.
      {"@/dirlike/config.ra", "@/dirlike/CONFIG.RA", 0, false},
      {"@/odd/Inbound.His", "@/odd/INBOUND.HIS", 0, false},
      {"@/odd/Outbound.His", "@/odd/OUTBOUND.HIS", 0, false},
      {"@/odd/loop1", "@/odd/loop1", 0, false},
      {"@/odd/loop1/X", "@/odd/loop1/X", 3, false},
      {"@/odd/TOFILE", "@/odd/tofile", 0, true},
      {"@/odd/ToDir/config.ra", "@/odd/todir/CONFIG.RA", 0, true},
      // A NUL byte would end the text on DOS and name another file: it names nothing.
      {std::string("@/Ra/CONFIG.RA\0junk", 19), "", 3, false},
      {std::string("@/Ra\0/TALLYBOX.ASC", 19), "", 3, false},
      // Root and empty texts.
      {"/", "/", 0, false},
      {"\\", "/", 0, false},
      {"", "", 0, false},
  };
  for (const Case& c : cases) {
    const std::string text = Expand(c.text, dir_.path());
    const HostPathResult host = ResolveHostPath(text);
    EXPECT_EQ(host.path, Expand(c.expected, dir_.path())) << c.text;
    EXPECT_EQ(host.dos_error, c.dos_error) << c.text;
    EXPECT_EQ(FileExists(text), c.exists) << c.text;
  }
}

// What a look finds: a regular file, something else that is there (a fifo, a device), or none
// (nothing there, a directory, a link that leads nowhere or loops); every look here answers.
TEST_F(FileSystemTest, LookUpFileTellsWhatIsThere) {
  const struct {
    std::string text;
    EntryKind kind;
  } cases[] = {
      {"@/ra/config.ra", EntryKind::kFile},      {"@/odd/tofile", EntryKind::kFile},
      {"@/odd/Inbound.His", EntryKind::kOther},  {"/dev/null", EntryKind::kOther},
      {"@/dirlike/config.ra", EntryKind::kNone}, {"@/odd/Outbound.His", EntryKind::kNone},
      {"@/odd/loop1", EntryKind::kNone},         {"@/odd/loop1/X", EntryKind::kNone},
      {"@/Ra/NEW.TXT", EntryKind::kNone},        {"@/nodir/CONFIG.RA", EntryKind::kNone},
      {"Q:\\RA\\CONFIG.RA", EntryKind::kNone},   {"", EntryKind::kNone},
  };
  for (const auto& c : cases) {
    const FileLookup seen = LookUpFile(Expand(c.text, dir_.path()));
    EXPECT_EQ(seen.kind, c.kind) << c.text;
    EXPECT_EQ(seen.error, 0) << c.text;
  }
}

TEST_F(FileSystemTest, BoardNamesBecomeUtf8HostBytesStayAndOnlyAsciiIgnoresCase) {
  const std::string root = dir_.path();
  // "Jürgen\ÄRGER.TXT" of a board file (CP437) is the UTF-8 name on the host.
  const std::string exact = root + BoardPathText(TB_CP437("\\Jürgen\\ÄRGER.TXT"));
  EXPECT_EQ(ResolveHostPath(exact).path, root + "/Jürgen/ÄRGER.TXT");
  EXPECT_TRUE(FileExists(exact));
  // ASCII letters match in either case; "ü" matches only itself.
  const std::string ascii_case = root + BoardPathText(TB_CP437("/jüRGEN/Ärger.txt"));
  EXPECT_EQ(ResolveHostPath(ascii_case).path, root + "/Jürgen/ÄRGER.TXT");
  EXPECT_TRUE(FileExists(ascii_case));
  // "ä" is not "Ä": not found, spelled as given, in UTF-8.
  const std::string other_letter = root + BoardPathText(TB_CP437("/Jürgen/äRGER.TXT"));
  const HostPathResult missing = ResolveHostPath(other_letter);
  EXPECT_EQ(missing.path, root + "/Jürgen/äRGER.TXT");
  EXPECT_EQ(missing.dos_error, 0);
  EXPECT_FALSE(FileExists(other_letter));
  // Host bytes are used as they stand, and the CP437 bytes unconverted name another file.
  EXPECT_TRUE(FileExists(root + "/Jürgen/ÄRGER.TXT"));
  EXPECT_FALSE(FileExists(root + std::string(TB_CP437("/Jürgen/ÄRGER.TXT"))));
}

TEST_F(FileSystemTest, DriveLettersComeFromTheirVariables) {
  const ScopedEnv c("TALLYBOX_DRIVE_C", dir_.path().c_str());
  const ScopedEnv d("TALLYBOX_DRIVE_D", (dir_.path() + "/Ra/").c_str());
  const ScopedEnv e("TALLYBOX_DRIVE_E", "");
  const ScopedEnv q("TALLYBOX_DRIVE_Q", nullptr);
  const ScopedEnv z("TALLYBOX_DRIVE_Z", (dir_.path() + "/absent").c_str());
  const std::string root = dir_.path();
  const Case cases[] = {
      {"C:\\RA\\CONFIG.RA", root + "/Ra/CONFIG.RA", 0, true},
      {"c:\\ra\\config.ra", root + "/Ra/CONFIG.RA", 0, true},
      {"C:RA\\Config.Ra", root + "/Ra/CONFIG.RA", 0, true},
      {"C:/Ra//CONFIG.RA", root + "/Ra/CONFIG.RA", 0, true},
      {"C:\\", root, 0, false},
      {"C:", root, 0, false},
      {"D:Config.Ra", root + "/Ra/CONFIG.RA", 0, true},
      {"d:\\CONFIG.RA", root + "/Ra/CONFIG.RA", 0, true},
      {"D:\\NEW.TXT", root + "/Ra/NEW.TXT", 0, false},
      // No mapping (an empty one is none): the drive does not exist.
      {"E:\\CONFIG.RA", "", 3, false},
      {"Q:\\RA\\CONFIG.RA", "", 3, false},
      {"q:CONFIG.RA", "", 3, false},
      // A mapping to a missing directory: every path on it is a missing path.
      {"Z:\\CONFIG.RA", root + "/absent/CONFIG.RA", 3, false},
      {"Z:\\", root + "/absent", 3, false},
      // ".." moves inside the drive but never above its root.
      {"C:\\RA\\..\\RA\\CONFIG.RA", root + "/Ra/../Ra/CONFIG.RA", 0, true},
      {"C:\\..\\CONFIG.RA", "", 3, false},
      {"C:\\RA\\..\\..\\etc\\passwd", "", 3, false},
      {"C:..", "", 3, false},
      // Not a drive: a digit before the colon, a colon later on.
      {"1:\\CONFIG.RA", "1:/CONFIG.RA", 3, false},
  };
  for (const Case& k : cases) {
    const HostPathResult host = ResolveHostPath(k.text);
    EXPECT_EQ(host.path, k.expected) << k.text;
    EXPECT_EQ(host.dos_error, k.dos_error) << k.text;
    EXPECT_EQ(FileExists(k.text), k.exists) << k.text;
  }
}

TEST_F(FileSystemTest, RelativeTextsStartAtTheCurrentDirectory) {
  const ScopedCwd cwd(dir_.path());
  EXPECT_EQ(ResolveHostPath("config.ra").path, "config.ra");
  EXPECT_FALSE(FileExists("config.ra"));
  EXPECT_EQ(ResolveHostPath("ra\\config.ra").path, "Ra/CONFIG.RA");
  EXPECT_TRUE(FileExists("RA\\Config.Ra"));
  EXPECT_EQ(ResolveHostPath("./MIX/Data.txt").path, "./mix/DATA.TXT");
  EXPECT_EQ(ResolveHostPath("nodir\\X").dos_error, 3);
  EXPECT_EQ(ResolveHostPath("Ra/..\\MIX\\data.txt").path, "Ra/../mix/data.txt");
}

TEST_F(FileSystemTest, UnreadableDirectoriesAreNotFound) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  MakeDirs(dir_ / "locked");
  WriteFile(dir_ / "locked/Locked.Txt", "x");
  MakeDirs(dir_ / "sealed");
  WriteFile(dir_ / "sealed/Sealed.Txt", "x");
  ASSERT_EQ(::chmod((dir_ / "locked").c_str(), 0300), 0);  // no listing, entries reachable
  ASSERT_EQ(::chmod((dir_ / "sealed").c_str(), 0000), 0);  // nothing at all
  // The exact spelling needs no listing; another case does.
  EXPECT_TRUE(FileExists(dir_ / "locked/Locked.Txt"));
  EXPECT_FALSE(FileExists(dir_ / "locked/LOCKED.TXT"));
  EXPECT_EQ(ResolveHostPath(dir_ / "locked/LOCKED.TXT").path, dir_ / "locked/LOCKED.TXT");
  EXPECT_FALSE(FileExists(dir_ / "sealed/Sealed.Txt"));
  EXPECT_FALSE(FileExists(dir_ / "sealed/inner/X"));
}

// The two history files are looked up at once, from two threads, spelled otherwise than on the
// disk, while another program changes their directory (so that it is listed again at every
// look): every look finds its file.
TEST_F(FileSystemTest, LooksFromTwoThreadsAtOnceFindTheirFiles) {
  MakeDirs(dir_ / "fd");
  for (int i = 0; i < 100; ++i) WriteFile(dir_ / ("fd/A" + std::to_string(i) + ".DAT"), "");
  WriteFile(dir_ / "fd/INBOUND.HIS", "x");
  WriteFile(dir_ / "fd/OUTBOUND.HIS", "x");
  std::atomic<bool> looking{true};
  std::thread mailer([&] {
    const std::string other = dir_ / "fd/OTHER.TMP";
    while (looking) {
      WriteFile(other, "");
      ::unlink(other.c_str());
    }
  });
  std::atomic<int> missed{0};
  auto look = [&](const std::string& name) {
    for (int i = 0; i < 3000; ++i)
      if (!FileExists(dir_ / ("fd/" + name))) ++missed;
  };
  std::thread outbound(look, "Outbound.His");
  look("Inbound.His");
  outbound.join();
  looking = false;
  mailer.join();
  EXPECT_EQ(missed.load(), 0);
}

}  // namespace
}  // namespace tb
