// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the report commit that are the same on every host, for the hosts' report files
// (output_file.cc): the name of a folder's lock file, how long a run waits for that lock, how
// many fresh names it tries for a file beside a report, and the wait itself.
//  - Runs that replace files in one folder take the folder's lock file (kFolderLockName) in
//    turn. A run that finds a lock held waits for it in growing steps, but never longer than
//    kLockWaitBound in all, however many files and folders it locks and however often: a run
//    stopped while it holds the lock delays each of the others by that much at the most, and
//    they then end with a sharing violation and keep the old files.
//  - A folder whose lock a run cannot take at all (a file system without locks, a lock file
//    that is not the run's to use and that it may not replace) is passed over: the run goes
//    ahead without the lock there, and removes no debris there.
//  - A temporary or a kept copy gets a name made of a fresh random number, created
//    exclusively; a name that is taken is never used, and after kSideNameTries taken names
//    the operation fails.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/output_file.h"

namespace tb {

inline constexpr std::string_view kFolderLockName = "TALLYBOX.LCK";
inline constexpr std::chrono::seconds kLockWaitBound{30};
inline constexpr int kSideNameTries = 8;

enum class LockTry {
  kTaken,  // the run holds the lock
  kBusy,   // another run holds it
  kNone,   // there is no lock this run can take: it goes ahead without
};

// Calls `attempt` until it answers kTaken or kNone, pausing between two attempts (1 ms at
// first, twice as long each time, up to 100 ms); kBusy once the process has waited
// kLockWaitBound in all its waits for locks.
LockTry WaitForLock(const std::function<LockTry()>& attempt);

// The steps of the commit that are the same on every host.
struct CommitSteps {
  // The folders of the files, in the order of the files (one for each file that has one).
  static std::vector<std::shared_ptr<OutputFolder>> FoldersOf(std::span<OutputFile* const> files);
  // Gives the commit up because another run held the lock of a folder (`busy` tells which) for
  // the whole wait: every file is discarded, and the failure is the sharing violation at the
  // first file in that folder.
  static CommitFailure GiveUp(std::span<OutputFile* const> files,
                              const std::function<bool(const OutputFolder&)>& busy);
};

}  // namespace tb
