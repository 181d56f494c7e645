// SPDX-License-Identifier: GPL-3.0-or-later
// The host side of the report files: temporaries beside the final names, commits that replace
// a name matched without regard to case, a failed commit undone, and no temporary surviving a
// discard or the end of the process.
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>
#include <string>

#include "platform/dos_error.h"
#include "tests/support/run_binary.h"

namespace tb {
namespace {

using testing::MakeDirs;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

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
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"tallybox.asc"}));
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
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"TALLYBOX.ANS"}));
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
      EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"TALLYBOX.ANS", "TALLYBOX.ASC"}));
      EXPECT_EQ(ReadFile(dir / "TALLYBOX.ASC"), "yesterday");
    } else {
      EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"TALLYBOX.ANS"}));
    }
  }
}

TEST(OutputFile, LinkedNameReplacesTheFileItPointsAt) {
  TempDir dir;
  MakeDirs(dir / "elsewhere");
  WriteFile(dir / "elsewhere/report.asc", "old");
  std::filesystem::create_symlink(dir / "elsewhere/report.asc", dir / "TALLYBOX.ASC");
  OutputFile file;
  ASSERT_EQ(file.Create(dir / "TALLYBOX.ASC"), 0);
  ASSERT_EQ(file.Write("new"), 0);
  ASSERT_EQ(file.Close(), 0);
  OutputFile* const files[] = {&file};
  ASSERT_EQ(CommitOutputFiles(files).dos_error, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "TALLYBOX.ASC"));
  EXPECT_EQ(ReadFile(dir / "TALLYBOX.ASC"), "new");
  EXPECT_EQ(Listing(dir / "elsewhere"), (std::set<std::string>{"report.asc"}));
}

TEST(OutputFile, DiscardAndOperationsOnAClosedFile) {
  TempDir dir;
  OutputFile file;
  ASSERT_EQ(file.Create(dir / "TALLYBOX.ASC"), 0);
  ASSERT_EQ(file.Write("x"), 0);
  file.Discard();
  file.Discard();
  EXPECT_TRUE(Listing(dir.path()).empty());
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
  EXPECT_TRUE(Listing(dir.path()).empty());
}

}  // namespace
}  // namespace tb
