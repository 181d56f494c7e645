// SPDX-License-Identifier: GPL-3.0-or-later
// Report files on the host. Each file is written under a temporary name beside the file it is
// to become, in the same directory, and takes its final name only when the writer commits all
// of its files together: until then the file of that name keeps what it held, and a run that
// fails leaves no temporary behind.
//  - The final name is resolved by the host path rules, without regard to case, so TALLYBOX.ASC
//    replaces an existing tallybox.asc; a new file gets the name as spelled. A final name that
//    is a symbolic link is replaced by the new file; the link's target is never opened or
//    changed. The new file gets the permission bits (0777) of the regular file it replaces,
//    never its set-id or sticky bits.
//  - The directory is opened once, when the first file of a commit is created there, and every
//    later step of the files in it (create, link, rename, removal, lock, sync) is made relative
//    to that open directory: whatever its path comes to name meanwhile (a link swapped), the
//    run changes nothing outside it.
//  - Each file takes its name by one rename, so the name is never absent, also on a file
//    system without hard links (the old file is then copied aside for the undo, not moved).
//  - Runs that overlap (several nodes, a scheduler) commit one after the other: the commit
//    holds the lock of the directory's lock file (commit_rules.h) from before the first rename
//    to after the last, so the files a commit leaves always come from one run. Only those who
//    may write the reports can open that file, so no one else can hold the lock; a run waits
//    for it a bounded time, then fails with a sharing violation (32).
//  - A temporary and a kept copy of the old file have names that no one can know beforehand
//    (side_name.h), created exclusively.
//  - A temporary still there when the process exits, or when a terminating signal ends it, is
//    removed; the files take their names with those signals held off, all of them or none. A
//    run that is killed outright leaves its temporaries locked only while it lives (each is
//    locked by its run until committed or discarded); every later create removes those of
//    ended runs under the directory's lock, and never those of a run still writing.
//  - Every operation answers 0 or the DOS error number of its failure (101 for a disk that does
//    not take every byte, 3 for a directory that does not exist); nothing here ends the run.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tb {

struct CommitFailure {
  int dos_error = 0;      // 0 when every file took its final name
  std::size_t index = 0;  // the file whose replacement failed
};

class OutputFile;
// A directory of report files, opened once for the files of a commit (each host has its own).
struct OutputFolder;

// Makes what was written to each of the files reach the disk, all of them at once: the first
// file is synced on this thread while each other one is synced on a thread of its own (on this
// thread after the first, where no thread can be had). Returns only when every sync is over,
// with each file's Sync result in `errors` (as many as `files`).
void SyncOutputFiles(std::span<OutputFile* const> files, std::span<int> errors);

// Renames each closed temporary over its final name, in order, under the lock of their
// directories, then makes the renames durable with one sync of each directory (the directories
// at once, where there are several) before the old files kept aside go. When one of them
// fails, or the lock of a directory stays held by another run for the whole wait, the ones
// before it are undone and every temporary is removed, so that each final name holds what it
// held before the call (or does not exist, if it did not).
CommitFailure CommitOutputFiles(std::span<OutputFile* const> files);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Resolves the path text to its final host name, removes the debris of ended runs beside it
  // (under the directory's lock: 32 when another run holds it for the whole wait), and creates
  // a new, empty temporary file for writing in that name's directory.
  int Create(std::string_view path_text);
  // Hands every byte to the system.
  int Write(std::string_view bytes);
  // Makes what was written reach the disk.
  int Sync();
  // Closes the temporary; it stays on disk until committed or discarded.
  int Close();
  // Closes the temporary if it is open and removes it. Never fails; does nothing once the file
  // is committed or discarded.
  void Discard();

  bool is_open() const { return fd_ >= 0; }
  const std::string& temp_path() const { return temp_path_; }
  const std::string& final_path() const { return final_path_; }

 private:
  friend CommitFailure CommitOutputFiles(std::span<OutputFile* const> files);
  friend struct CommitSteps;
  void ReleaseLock();
  int fd_ = -1;
  int lock_fd_ = -1;                      // holds the temporary's lock until committed or discarded
  std::shared_ptr<OutputFolder> folder_;  // its directory, until committed or discarded
  std::string temp_name_;                 // in that directory; empty once committed or discarded
  std::string final_name_;                // the name it takes there at commit
  std::string temp_path_;                 // the host paths of both, as named
  std::string final_path_;
};

}  // namespace tb
