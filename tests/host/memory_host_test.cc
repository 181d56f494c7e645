// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer's file protocols over the tests' in-memory host (memory_host.h), whose
// rules are a Windows host's: the rules that only such a host has (steps tried again while
// another program holds a file, open files that keep their names, the file system's own case
// rules, real drives) run here on every build, and each primitive is made to fail at a chosen
// call.
#include "tests/host/memory_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_files.h"
#include "platform/input_file.h"
#include "platform/output_file.h"

namespace tb {
namespace {

using memory_host::Call;
using memory_host::Contents;
using memory_host::Names;

using Strings = std::vector<std::string>;

const std::string kTxt = "C:\\TXT\\";

HostStatus Refused(int code, HostCause cause) {
  return HostStatus::Host(code <= 36 ? code : 5, cause, {});
}

// The display folder with yesterday's pair, spelled as another program left it, and today's
// files written and closed, ready for their commit.
struct Pair {
  Pair(const Strings& names = {"TALLYBOX.ASC", "TALLYBOX.ANS"}) {
    memory_host::Reset({"C:\\TXT"});
    memory_host::PutFile(kTxt + "tallybox.asc", "yesterday's asc");
    memory_host::PutFile(kTxt + "TALLYBOX.ANS", "yesterday's ans");
    for (const std::string& name : names) {
      files.push_back(std::make_unique<OutputFile>());
      EXPECT_TRUE(files.back()->Create(kTxt + name).ok()) << name;
      EXPECT_TRUE(files.back()->Write("today's " + name).ok());
      EXPECT_TRUE(files.back()->Close().ok());
      pointers.push_back(files.back().get());
    }
  }
  std::vector<std::unique_ptr<OutputFile>> files;
  std::vector<OutputFile*> pointers;
};

TEST(MemoryHostCommit, PairReplacedUnderTheSpellingOnDisk) {
  Pair pair;
  const HostStatus committed = CommitOutputFiles(pair.pointers);
  EXPECT_TRUE(committed.ok()) << committed.dos_error();
  EXPECT_EQ(Names(kTxt), (Strings{"TALLYBOX.ANS", "TALLYBOX.LCK", "tallybox.asc"}));
  EXPECT_EQ(Contents(kTxt + "TALLYBOX.ASC"), "today's TALLYBOX.ASC");
  EXPECT_EQ(Contents(kTxt + "TALLYBOX.ANS"), "today's TALLYBOX.ANS");
  EXPECT_EQ(memory_host::OpenHandles(), 0);
  EXPECT_EQ(memory_host::HoldOffDepth(), 0);
}

// A rename that fails undoes the ones before it, last first. Here no name can be replaced
// while its file is open, so the undo works only once the run has let go of every file of its
// own; a host without links keeps the old files aside as copies, which are put back.
TEST(MemoryHostCommit, AFailedRenameIsUndoneOnceTheRunHasLetGoOfItsFiles) {
  for (const bool links : {true, false}) {
    SCOPED_TRACE(links ? "links" : "no links");
    Pair pair({"TALLYBOX.ASC", "TALLYBOX.ANS", "TALLYBOX.HTM"});
    if (!links) memory_host::FailAt(Call::kLink, 1, Refused(50, HostCause::kOther), 99);
    memory_host::FailAt(Call::kRename, 3, Refused(5, HostCause::kOther));
    const HostStatus committed = CommitOutputFiles(pair.pointers);
    EXPECT_EQ(committed.dos_error(), 5);
    EXPECT_EQ(committed.which(), 2u);
    EXPECT_EQ(Names(kTxt), (Strings{"TALLYBOX.ANS", "TALLYBOX.LCK", "tallybox.asc"}));
    EXPECT_EQ(Contents(kTxt + "TALLYBOX.ASC"), "yesterday's asc");
    EXPECT_EQ(Contents(kTxt + "TALLYBOX.ANS"), "yesterday's ans");
    EXPECT_EQ(memory_host::OpenHandles(), 0);
    int kept = 0;
    for (const std::string& line : memory_host::Log())
      if (line.starts_with(links ? "Link " : "Copy ")) ++kept;
    EXPECT_EQ(kept, 2);
  }
}

// A step that another program's hold refuses (a reader with yesterday's report open) is made
// again, the host's pause apart, as often as the host says; a hold that lasts fails the commit
// with the hold's DOS error at that file, and leaves the old pair and nothing of the run.
TEST(MemoryHostCommit, AHeldFileIsTriedAgainForAWhileThenGivenUp) {
  const struct {
    int refusals;
    int dos_error;
    unsigned delayed_ms;
  } cases[] = {{0, 0, 0}, {1, 0, 25}, {3, 0, 75}, {4, 32, 75}, {99, 32, 75}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusals);
    Pair pair;
    if (c.refusals > 0)
      memory_host::FailAt(Call::kReplaceable, 1, Refused(32, HostCause::kHeld), c.refusals);
    const HostStatus committed = CommitOutputFiles(pair.pointers);
    EXPECT_EQ(committed.dos_error(), c.dos_error);
    EXPECT_EQ(committed.which(), 0u);
    EXPECT_EQ(memory_host::DelayedMs(), c.delayed_ms);
    EXPECT_EQ(Names(kTxt), (Strings{"TALLYBOX.ANS", "TALLYBOX.LCK", "tallybox.asc"}));
    EXPECT_EQ(Contents(kTxt + "TALLYBOX.ASC"),
              c.dos_error == 0 ? "today's TALLYBOX.ASC" : "yesterday's asc");
  }
}

// A reader that goes on holding a temporary's name keeps the run from removing it at a
// discard for the host's whole while, and no longer.
TEST(MemoryHostCommit, ADiscardTriesAHeldTemporaryAsLongAsTheHostSays) {
  memory_host::Reset({"C:\\TXT"});
  OutputFile file;
  ASSERT_TRUE(file.Create(kTxt + "TALLYBOX.ASC").ok());
  const std::string temp = file.temp_path();
  memory_host::Hold(temp);
  file.Discard();
  EXPECT_EQ(memory_host::DelayedMs(), 75u);
  EXPECT_EQ(Contents(temp), "");  // still there, held
  EXPECT_EQ(memory_host::OpenHandles(), 0);
}

// Side names are fresh random numbers, made only where no file of that name is: a name taken
// (by a file the sweep may not remove, or by another run that took a new temporary for debris)
// is never used, and after kSideNameTries taken names the create fails.
TEST(MemoryHostCreate, TakenSideNamesAreNeverUsed) {
  const std::string held = kTxt + "TALLYBOX.ASC.0000000000000001.tmp";
  for (const int taken : {1, 7, 8}) {
    SCOPED_TRACE(taken);
    memory_host::Reset({"C:\\TXT"});
    std::vector<std::uint64_t> tokens;
    for (int i = 1; i <= taken; ++i) {
      const std::string name = kTxt + "TALLYBOX.ASC.000000000000000" + std::to_string(i) + ".tmp";
      memory_host::PutFile(name, "another run's");
      memory_host::Hold(name);
      tokens.push_back(static_cast<std::uint64_t>(i));
    }
    tokens.push_back(0xabc);
    memory_host::Tokens(tokens);
    OutputFile file;
    const HostStatus created = file.Create(kTxt + "TALLYBOX.ASC");
    if (taken < 8) {
      EXPECT_TRUE(created.ok());
      EXPECT_EQ(file.temp_path(), kTxt + "TALLYBOX.ASC.0000000000000abc.tmp");
    } else {
      EXPECT_EQ(created.dos_error(), 5);
      EXPECT_FALSE(file.is_open());
    }
    EXPECT_EQ(Contents(held), "another run's");
    EXPECT_EQ(memory_host::OpenHandles(), file.is_open() ? 2 : 0);  // the file and its mark
    file.Discard();
    EXPECT_EQ(Names(kTxt).size(), static_cast<std::size_t>(taken) + 1);  // theirs and the lock
  }
}

// A temporary that another run took for debris between its making and its mark is no longer
// this run's: it is left to that run, and a fresh name is made.
TEST(MemoryHostCreate, ATemporaryTakenForDebrisIsLeftAndAnotherMade) {
  memory_host::Reset({"C:\\TXT"});
  memory_host::Tokens({1, 2});
  memory_host::FailAt(Call::kMarkLive, 1, Refused(80, HostCause::kNameTaken));
  OutputFile file;
  ASSERT_TRUE(file.Create(kTxt + "TALLYBOX.ASC").ok());
  EXPECT_EQ(file.temp_path(), kTxt + "TALLYBOX.ASC.0000000000000002.tmp");
  EXPECT_EQ(memory_host::Log(), (Strings{"Create " + kTxt + "TALLYBOX.ASC.0000000000000001.tmp",
                                         "Create " + kTxt + "TALLYBOX.ASC.0000000000000002.tmp"}));
}

// The temporaries are registered for removal before they exist: what a terminating signal's
// handler runs removes them, and the signals are held off only while a temporary is made.
TEST(MemoryHostCreate, ATerminatingSignalRemovesTheTemporaries) {
  memory_host::Reset({"C:\\TXT", "C:\\WEB"});
  OutputFile asc, web;
  ASSERT_TRUE(asc.Create(kTxt + "TALLYBOX.ASC").ok());
  ASSERT_TRUE(web.Create("C:\\WEB\\TALLYBOX.HTM").ok());
  EXPECT_EQ(memory_host::HoldOffDepth(), 0);
  memory_host::EndBySignal();
  EXPECT_EQ(Names(kTxt), (Strings{"TALLYBOX.LCK"}));
  EXPECT_EQ(Names("C:\\WEB"), (Strings{"TALLYBOX.LCK"}));
}

// The files are synced at once, each on a thread of its own but the first: the failure told is
// the first in the files' order, whichever thread met it.
TEST(MemoryHostCommit, TheFirstFailedSyncInTheFilesOrderIsTold) {
  memory_host::Reset({"C:\\TXT"});
  OutputFile files[3];
  OutputFile* const pointers[] = {&files[0], &files[1], &files[2]};
  const char* const names[] = {"TALLYBOX.ASC", "TALLYBOX.ANS", "TALLYBOX.HTM"};
  for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(files[i].Create(kTxt + names[i]).ok());
  EXPECT_TRUE(SyncOutputFiles(pointers).ok());
  memory_host::FailSyncOf(files[2].temp_path(), Refused(30, HostCause::kOther));
  memory_host::FailSyncOf(files[1].temp_path(), Refused(29, HostCause::kOther));
  const HostStatus synced = SyncOutputFiles(pointers);
  EXPECT_EQ(synced.dos_error(), 29);
  EXPECT_EQ(synced.which(), 1u);
}

// The walk by a host's own rules: the file system finds a name whatever its case and gives its
// spelling on disk, a drive without a variable is the host's own, a mapped drive is a whole
// disk, and a look that fails is never taken for a file that is not there.
TEST(MemoryHostPaths, TheWalkFollowsTheHostsRules) {
  memory_host::Reset({"C:\\TXT", "C:\\SERVER", "C:\\SERVER\\SHARE"});
  memory_host::PutFile("C:\\TXT\\TALLYBOX.ASC", "x");
  memory_host::SetEnv("TALLYBOX_DRIVE_D", "C:\\TXT");
  const struct {
    const char* text;
    std::string path;
    int status;
  } cases[] = {
      {"c:\\txt\\Tallybox.Asc", "C:\\TXT\\TALLYBOX.ASC", 0},
      {"C:txt/new.txt", "C:TXT\\new.txt", 0},
      {"D:\\tallybox.asc", "C:\\TXT\\TALLYBOX.ASC", 0},
      {"D:\\..\\TXT\\TALLYBOX.ASC", "", 3},
      {"C:\\..\\TXT\\TALLYBOX.ASC", "C:\\..\\TXT\\TALLYBOX.ASC", 0},
      {"\\\\server\\share\\new.txt", "\\\\server\\share\\new.txt", 0},
      {"C:\\NONE\\new.txt", "C:\\NONE\\new.txt", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const HostPathResult resolved = ResolveHostPath(c.text);
    EXPECT_EQ(resolved.path, c.path);
    EXPECT_EQ(resolved.status.dos_error(), c.status);
    EXPECT_TRUE(resolved.lookup.ok());
  }
  EXPECT_EQ(LookUpFile("c:\\TXT\\tallybox.asc").kind, EntryKind::kFile);
  memory_host::FailAt(Call::kFindEntry, 2, Refused(21, HostCause::kOther));
  const FileLookup failed = LookUpFile("C:\\TXT\\TALLYBOX.ASC");
  EXPECT_EQ(failed.kind, EntryKind::kNone);
  EXPECT_EQ(failed.status.dos_error(), 21);
  const InputFile input = TryOpenInput("C:\\TXT\\TALLYBOX.ASC", kOpenReadDenyNone);
  EXPECT_TRUE(input.is_open());
}

// An input file that another program holds fails the attempt with 32, and its handle goes.
TEST(MemoryHostInput, AHeldInputIsASharingViolation) {
  memory_host::Reset({"C:\\RA"});
  memory_host::PutFile("C:\\RA\\LASTCALL.BBS", std::string(236, 'x'));
  memory_host::Hold("C:\\RA\\LASTCALL.BBS");
  const InputFile held = TryOpenInput("C:\\RA\\LASTCALL.BBS", kOpenReadDenyNone);
  EXPECT_FALSE(held.is_open());
  EXPECT_EQ(held.open_status().dos_error(), kDosSharingViolation);
  EXPECT_EQ(memory_host::OpenHandles(), 0);
  memory_host::Release("C:\\RA\\LASTCALL.BBS");
  InputFile file = TryOpenInput("C:\\ra\\lastcall.bbs", kOpenReadDenyNone);
  ASSERT_TRUE(file.is_open());
  RecordReader reader(file, 118);
  EXPECT_EQ(reader.Next().size(), 118u);
  EXPECT_EQ(reader.Next().size(), 118u);
  EXPECT_TRUE(reader.Next().empty());
  EXPECT_EQ(reader.error(), 0);
}

}  // namespace
}  // namespace tb
