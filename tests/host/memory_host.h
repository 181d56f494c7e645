// SPDX-License-Identifier: GPL-3.0-or-later
// A host of the tests' own for the platform layer's file protocols: an in-memory disk behind
// every primitive of platform/host_files.h (and the few calls of environment.h, process.h and
// system.h that the protocols make), with the rules of a Windows host (the file system ignores
// case itself, real drives, network paths, steps that another program's hold refuses tried
// again, open files that keep their names). It is built with the protocols' own sources into a
// test program of its own, so that a test can make any primitive fail at a chosen call, hold a
// file as another program would, and read every call the protocols made.
//  - Paths are Windows paths of one drive, C:, whose root is the current folder too. A name is
//    found whatever its case, and keeps the spelling it was made with.
//  - A file's name cannot be removed, nor replaced by a rename, while a handle of the file is
//    open (this run's own included), or while the test holds it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/host_status.h"

namespace tb::memory_host {

// The primitives whose calls a test can make fail.
enum class Call {
  kCreateExclusive,
  kMarkLive,
  kReplaceable,
  kLink,
  kCopyAside,
  kRename,
  kRemove,
  kSyncFile,
  kWriteAll,
  kFindEntry,
};

// Forgets every file, handle, fault, hold and log: an empty drive C: with the folders given.
void Reset(const std::vector<std::string>& folders = {});
// Makes a file of the path (its folder must be there) with the bytes.
void PutFile(const std::string& path, const std::string& bytes);
// The bytes of the file of the path; "<none>" when there is none, "<folder>" for a folder.
std::string Contents(const std::string& path);
// The names in the folder, as spelled, in byte order.
std::vector<std::string> Names(const std::string& folder);
// Open handles of this run, on any file.
int OpenHandles();

// The `nth` call (1 for the next one) of the primitive fails with `status`, doing nothing;
// `count` calls from there fail so.
void FailAt(Call call, int nth, HostStatus status, int count = 1);
// Every sync of the file of the path (as it is named when synced) fails with `status`.
void FailSyncOf(const std::string& path, HostStatus status);
// Another program holds the file of the path: its removal, its replacement and the question
// whether it can be replaced are refused with HostCause::kHeld.
void Hold(const std::string& path);
void Release(const std::string& path);
// The random numbers of the side names, in turn; once used up, a count from 1.
void Tokens(const std::vector<std::uint64_t>& tokens);
// Every primitive call that changed the disk or a handle, "Rename A -> B" and the like, with
// the paths as the protocols named them.
const std::vector<std::string>& Log();
// All the milliseconds that Delay paused.
unsigned DelayedMs();
// A variable of the environment.
void SetEnv(const std::string& name, const std::string& value);
// Runs what the protocols left for a terminating signal's handler to do (SetSignalCleanup),
// as the handler would before the signal ends the process.
void EndBySignal();
// How deep the terminating signals are held off now.
int HoldOffDepth();

}  // namespace tb::memory_host
