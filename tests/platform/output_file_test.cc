// SPDX-License-Identifier: GPL-3.0-or-later
// The host side of the report files: temporaries beside the final names, commits that replace
// a name matched without regard to case (a link at the name included, never its target), a
// failed commit undone, the permission bits kept, the debris of ended runs removed, and no
// temporary surviving a discard or the end of the process.
#include "platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/commit_rules.h"
#include "platform/dos_error.h"
#include "platform/side_name.h"
#include "tests/support/run_binary.h"

namespace tb {
namespace {

using testing::MakeDirs;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The lock file that a run leaves in a folder where it made report files.
const std::string kLock(kFolderLockName);

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(OutputFile, WritesUnderATemporaryNameUntilCommitted) {
  TempDir dir;
  WriteFile(dir / "tallybox.asc", "old");
  OutputFile file;
  ASSERT_EQ(file.Create(dir.path() + "//TALLYBOX.ASC"), 0);
  EXPECT_EQ(file.final_path(), dir / "tallybox.asc");
  const std::string temp = std::filesystem::path(file.temp_path()).filename().string();
  EXPECT_TRUE(temp.starts_with("tallybox.asc.")) << temp;
  EXPECT_EQ(file.Write("new"), 0);
  EXPECT_EQ(file.Sync(), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadFile(dir / "tallybox.asc"), "old");
  EXPECT_EQ(ReadFile(file.temp_path()), "new");

  OutputFile* const files[] = {&file};
  const CommitFailure failure = CommitOutputFiles(files);
  EXPECT_EQ(failure.dos_error, 0);
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"tallybox.asc", kLock}));
  EXPECT_EQ(ReadFile(dir / "tallybox.asc"), "new");
}

TEST(OutputFile, ReplacementKeepsThePermissionsOfTheFileItReplaces) {
  TempDir dir;
  WriteFile(dir / "TALLYBOX.ASC", "old");
  std::filesystem::permissions(dir / "TALLYBOX.ASC", std::filesystem::perms(0640));
  OutputFile file;
  ASSERT_EQ(file.Create(dir / "TALLYBOX.ASC"), 0);
  ASSERT_EQ(file.Close(), 0);
  OutputFile* const files[] = {&file};
  ASSERT_EQ(CommitOutputFiles(files).dos_error, 0);
  EXPECT_EQ(std::filesystem::status(dir / "TALLYBOX.ASC").permissions(),
            std::filesystem::perms(0640));
}

TEST(OutputFile, NewFileGetsTheNameAsSpelled) {
  TempDir dir;
  OutputFile file;
  ASSERT_EQ(file.Create(dir / "TALLYBOX.ANS"), 0);
  ASSERT_EQ(file.Close(), 0);
  OutputFile* const files[] = {&file};
  EXPECT_EQ(CommitOutputFiles(files).dos_error, 0);
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"TALLYBOX.ANS", kLock}));
}

TEST(OutputFile, CreateErrors) {
  TempDir dir;
  WriteFile(dir / "plain", "");
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir / "missing/TALLYBOX.ASC", kDosPathNotFound},
      {dir / "plain/TALLYBOX.ASC", kDosPathNotFound},
      {"Q:\\TXT\\TALLYBOX.ASC", kDosPathNotFound},  // a drive without a mapping
  };
  ::unsetenv("TALLYBOX_DRIVE_Q");
  for (const auto& c : cases) {
    OutputFile file;
    EXPECT_EQ(file.Create(c.path), c.error) << c.path;
    EXPECT_FALSE(file.is_open());
  }
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"plain"}));
}

// The second file cannot take its name (a directory stands there): the first is put back as it
// was, a name that held nothing holds nothing again, and no temporary or kept copy remains.
TEST(OutputFile, FailedCommitIsUndone) {
  for (const bool first_existed : {true, false}) {
    SCOPED_TRACE(first_existed);
    TempDir dir;
    if (first_existed) WriteFile(dir / "TALLYBOX.ASC", "yesterday");
    MakeDirs(dir / "TALLYBOX.ANS/inside");
    OutputFile asc, ans;
    ASSERT_EQ(asc.Create(dir / "TALLYBOX.ASC"), 0);
    ASSERT_EQ(ans.Create(dir / "TALLYBOX.ANS"), 0);
    ASSERT_EQ(asc.Write("today"), 0);
    ASSERT_EQ(asc.Close(), 0);
    ASSERT_EQ(ans.Close(), 0);
    OutputFile* const files[] = {&asc, &ans};
    const CommitFailure failure = CommitOutputFiles(files);
    EXPECT_EQ(failure.dos_error, kDosAccessDenied);
    EXPECT_EQ(failure.index, 1u);
    if (first_existed) {
      EXPECT_EQ(Listing(dir.path()),
                (std::set<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC", kLock}));
      EXPECT_EQ(ReadFile(dir / "TALLYBOX.ASC"), "yesterday");
    } else {
      EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"TALLYBOX.ANS", kLock}));
    }
  }
}

// A report name that is a symbolic link is replaced by the new file in its own directory; the
// file the link points at is never opened, moved or changed, and nothing is made beside it.
TEST(OutputFile, LinkedNameIsReplacedAndItsTargetLeftAlone) {
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling);
    TempDir dir;
    MakeDirs(dir / "elsewhere");
    if (!dangling) WriteFile(dir / "elsewhere/passwd", "root:x:0:0\n");
    std::filesystem::create_symlink(dir / "elsewhere/passwd", dir / "tallybox.asc");
    struct stat before {};
    ::lstat((dir / "elsewhere/passwd").c_str(), &before);
    OutputFile file;
    ASSERT_EQ(file.Create(dir / "TALLYBOX.ASC"), 0);
    EXPECT_EQ(file.final_path(), dir / "tallybox.asc");
    ASSERT_EQ(file.Write("new"), 0);
    ASSERT_EQ(file.Close(), 0);
    OutputFile* const files[] = {&file};
    ASSERT_EQ(CommitOutputFiles(files).dos_error, 0);
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "tallybox.asc")));
    EXPECT_EQ(ReadFile(dir / "tallybox.asc"), "new");
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"elsewhere", "tallybox.asc", kLock}));
    if (dangling) {
      EXPECT_TRUE(Listing(dir / "elsewhere").empty());
    } else {
      EXPECT_EQ(Listing(dir / "elsewhere"), (std::set<std::string>{"passwd"}));
      EXPECT_EQ(ReadFile(dir / "elsewhere/passwd"), "root:x:0:0\n");
      struct stat after {};
      ::lstat((dir / "elsewhere/passwd").c_str(), &after);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
      EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    }
  }
}

// A failed commit puts a link that stood at a name back as the link it was.
TEST(OutputFile, FailedCommitPutsALinkBack) {
  TempDir dir;
  WriteFile(dir / "target", "old");
  std::filesystem::create_symlink("target", dir / "TALLYBOX.ASC");
  MakeDirs(dir / "TALLYBOX.ANS/inside");
  OutputFile asc, ans;
  ASSERT_EQ(asc.Create(dir / "TALLYBOX.ASC"), 0);
  ASSERT_EQ(ans.Create(dir / "TALLYBOX.ANS"), 0);
  ASSERT_EQ(asc.Close(), 0);
  ASSERT_EQ(ans.Close(), 0);
  OutputFile* const files[] = {&asc, &ans};
  EXPECT_EQ(CommitOutputFiles(files).index, 1u);
  EXPECT_EQ(std::filesystem::read_symlink(dir / "TALLYBOX.ASC"), "target");
  EXPECT_EQ(ReadFile(dir / "target"), "old");
  EXPECT_EQ(Listing(dir.path()),
            (std::set<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC", "target", kLock}));
}

// Only the permission bits of the old file are kept: never set-user-id, set-group-id or sticky.
TEST(OutputFile, PermissionBitsAreKeptButNeverSetIdOrSticky) {
  const struct {
    unsigned old_mode;
    unsigned new_mode;
  } cases[] = {{06777, 0777}, {04755, 0755}, {02640, 0640}, {01666, 0666}, {0400, 0400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old_mode);
    TempDir dir;
    WriteFile(dir / "TALLYBOX.ASC", "old");
    ASSERT_EQ(::chmod((dir / "TALLYBOX.ASC").c_str(), c.old_mode), 0);
    OutputFile file;
    ASSERT_EQ(file.Create(dir / "TALLYBOX.ASC"), 0);
    ASSERT_EQ(file.Close(), 0);
    OutputFile* const files[] = {&file};
    ASSERT_EQ(CommitOutputFiles(files).dos_error, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "TALLYBOX.ASC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.new_mode);
  }
}

// Creating a report file removes the temporaries and kept copies of runs that have ended, in
// any spelling of the name and in the names of earlier versions too, and leaves a live run's
// temporary (one that is locked), the other report's files and every other name alone.
TEST(OutputFile, CreateRemovesTheDebrisOfEndedRunsOnly) {
  TempDir dir;
  const std::set<std::string> debris = {"TALLYBOX.ASC.4242.tmp",
                                        "tallybox.asc.17-3.old",
                                        "TALLYBOX.ASC.99.old",
                                        "TALLYBOX.ASC.1-1.tmp",
                                        "TALLYBOX.ASC.0123456789abcdef.tmp",
                                        "tallybox.asc.FEDCBA9876543210.old"};
  const std::set<std::string> kept = {"TALLYBOX.ASC",
                                      "TALLYBOX.ASC.7.tmp",  // the live ones
                                      "TALLYBOX.ASC.00000000000000aa.tmp",
                                      "TALLYBOX.ANS.4242.tmp",
                                      "TALLYBOX.ANS.0123456789abcdef.tmp",
                                      "TALLYBOX.ASC.tmp",
                                      "TALLYBOX.ASC.12a.tmp",
                                      "TALLYBOX.ASC.12-.tmp",
                                      "TALLYBOX.ASC.12.bak",
                                      "TALLYBOX.ASC..tmp",
                                      "TALLYBOX.ASC.0123456789abcdeg.tmp",
                                      "TALLYBOX.ASC.0123456789abcdef0.tmp",
                                      "XTALLYBOX.ASC.1.tmp"};
  for (const std::string& name : debris) WriteFile(dir / name, "debris");
  for (const std::string& name : kept) WriteFile(dir / name, "keep");
  MakeDirs(dir / "TALLYBOX.ASC.5.tmp");  // not a file: left alone
  std::vector<int> live;
  for (const char* name : {"TALLYBOX.ASC.7.tmp", "TALLYBOX.ASC.00000000000000aa.tmp"}) {
    live.push_back(::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(live.back(), 0);
    ASSERT_EQ(::flock(live.back(), LOCK_EX), 0);
  }

  OutputFile file;
  ASSERT_EQ(file.Create(dir / "TALLYBOX.ASC"), 0);
  std::set<std::string> want = kept;
  want.insert({"TALLYBOX.ASC.5.tmp", kLock});
  want.insert(std::filesystem::path(file.temp_path()).filename().string());
  EXPECT_EQ(Listing(dir.path()), want);
  for (const int fd : live) ::close(fd);
  file.Discard();
}

// Temporaries get names no one can know beforehand: 16 random hexadecimal digits, fresh for
// every file, which later runs know as debris.
TEST(OutputFile, TemporaryNamesAreRandom) {
  TempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    OutputFile file;
    ASSERT_EQ(file.Create(dir / "TALLYBOX.ASC"), 0);
    const std::string name = std::filesystem::path(file.temp_path()).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(TALLYBOX\.ASC\.[0-9a-f]{16}\.tmp)"))) << name;
    EXPECT_TRUE(IsSideNameOf(name, "TALLYBOX.ASC")) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);
}

// Another run that holds the folder's lock file is waited for, and the create goes on once it
// lets go.
TEST(OutputFile, CreateWaitsForTheFoldersLock) {
  TempDir dir;
  {
    OutputFile first;  // makes the lock file
    ASSERT_EQ(first.Create(dir / "TALLYBOX.ASC"), 0);
  }
  const int held = ::open((dir / kLock).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::thread other([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(held);
  });
  const auto start = std::chrono::steady_clock::now();
  OutputFile file;
  EXPECT_EQ(file.Create(dir / "TALLYBOX.ASC"), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  other.join();
}

// Files in two folders are committed as one set: each folder gets its lock file, and when the
// last file cannot take its name, the first is put back in its own folder.
TEST(OutputFile, FilesInTwoFoldersAreCommittedTogether) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    TempDir dir;
    MakeDirs(dir / "TXT");
    MakeDirs(dir / "WEB");
    WriteFile(dir / "TXT/TALLYBOX.ASC", "yesterday");
    if (failing) MakeDirs(dir / "WEB/INDEX.HTM/inside");
    OutputFile asc, web;
    ASSERT_EQ(asc.Create(dir / "TXT/TALLYBOX.ASC"), 0);
    ASSERT_EQ(web.Create(dir / "WEB/INDEX.HTM"), 0);
    ASSERT_EQ(asc.Write("today"), 0);
    ASSERT_EQ(web.Write("<p>today</p>"), 0);
    ASSERT_EQ(asc.Close(), 0);
    ASSERT_EQ(web.Close(), 0);
    OutputFile* const files[] = {&asc, &web};
    const CommitFailure failure = CommitOutputFiles(files);
    EXPECT_EQ(failure.dos_error, failing ? kDosAccessDenied : 0);
    EXPECT_EQ(failure.index, failing ? 1u : 0u);
    EXPECT_EQ(ReadFile(dir / "TXT/TALLYBOX.ASC"), failing ? "yesterday" : "today");
    EXPECT_EQ(Listing(dir / "TXT"), (std::set<std::string>{"TALLYBOX.ASC", kLock}));
    EXPECT_EQ(Listing(dir / "WEB"), (std::set<std::string>{"INDEX.HTM", kLock}));
    if (!failing) {
      EXPECT_EQ(ReadFile(dir / "WEB/INDEX.HTM"), "<p>today</p>");
    }
  }
}

// The folder is opened once for the files of a commit: a link on the way that is swapped to
// another folder after the first file was made takes neither the second file nor the commit
// there.
TEST(OutputFile, TheFilesOfACommitStayInTheFolderFirstOpened) {
  TempDir dir;
  MakeDirs(dir / "TXT");
  MakeDirs(dir / "OTHER");
  WriteFile(dir / "OTHER/TALLYBOX.ASC", "another folder's");
  std::filesystem::create_symlink(dir / "TXT", dir / "SHOWN");
  OutputFile asc, ans;
  ASSERT_EQ(asc.Create(dir / "SHOWN/TALLYBOX.ASC"), 0);
  std::filesystem::create_symlink(dir / "OTHER", dir / "SHOWN.new");
  std::filesystem::rename(dir / "SHOWN.new", dir / "SHOWN");
  ASSERT_EQ(ans.Create(dir / "SHOWN/TALLYBOX.ANS"), 0);
  ASSERT_EQ(asc.Close(), 0);
  ASSERT_EQ(ans.Close(), 0);
  OutputFile* const files[] = {&asc, &ans};
  ASSERT_EQ(CommitOutputFiles(files).dos_error, 0);
  EXPECT_EQ(Listing(dir / "TXT"), (std::set<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC", kLock}));
  EXPECT_EQ(Listing(dir / "OTHER"), (std::set<std::string>{"TALLYBOX.ASC"}));
  EXPECT_EQ(ReadFile(dir / "OTHER/TALLYBOX.ASC"), "another folder's");
}

TEST(OutputFile, DiscardAndOperationsOnAClosedFile) {
  TempDir dir;
  OutputFile file;
  ASSERT_EQ(file.Create(dir / "TALLYBOX.ASC"), 0);
  ASSERT_EQ(file.Write("x"), 0);
  file.Discard();
  file.Discard();
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{kLock}));
  EXPECT_EQ(file.Write("x"), kErrorFileNotOpen);
  EXPECT_EQ(file.Sync(), kErrorFileNotOpen);
  EXPECT_EQ(file.Close(), kErrorFileNotOpen);
}

// A run that ends anywhere (the run-time error exit is a process exit) takes its temporaries
// with it.
TEST(OutputFileDeathTest, TemporaryRemovedAtProcessExit) {
  TempDir dir;
  EXPECT_EXIT(
      {
        // Never destroyed: the exit alone must clean up.
        alignas(OutputFile) static unsigned char storage[sizeof(OutputFile)];
        auto* file = new (storage) OutputFile;
        if (file->Create(dir / "TALLYBOX.ASC") != 0 || file->Write("half") != 0) std::_Exit(1);
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{kLock}));
}

}  // namespace
}  // namespace tb
