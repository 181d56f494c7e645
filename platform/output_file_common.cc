// SPDX-License-Identifier: GPL-3.0-or-later
// The part of the report files that is the same on every host: the writes, through the one
// write loop, SyncOutputFiles, which only calls each file's Sync, and the bounded wait for a
// folder's lock (commit_rules.h).
#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/commit_rules.h"
#include "platform/dos_error.h"
#include "platform/input_file.h"  // kDosSharingViolation
#include "platform/output_file.h"
#include "platform/write_all.h"

namespace tb {

int OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0) return kErrorFileNotOpen;
  if (const int error = WriteAll(fd_, bytes); error != 0)
    return DosErrorFromErrno(error, IoKind::kWrite);
  return 0;
}

void SyncOutputFiles(std::span<OutputFile* const> files, std::span<int> errors) {
  std::vector<std::thread> syncs;
  std::vector<std::size_t> here;  // files whose thread could not be had
  syncs.reserve(files.size());
  here.reserve(files.size());
  for (std::size_t i = 1; i < files.size(); ++i) {
    try {
      syncs.emplace_back([&files, &errors, i] { errors[i] = files[i]->Sync(); });
    } catch (const std::system_error&) {
      here.push_back(i);
    }
  }
  if (!files.empty()) errors[0] = files[0]->Sync();
  for (const std::size_t i : here) errors[i] = files[i]->Sync();
  for (std::thread& sync : syncs) sync.join();
}

std::vector<std::shared_ptr<OutputFolder>> CommitSteps::FoldersOf(
    std::span<OutputFile* const> files) {
  std::vector<std::shared_ptr<OutputFolder>> folders;
  for (const OutputFile* file : files)
    if (file->folder_) folders.push_back(file->folder_);
  return folders;
}

CommitFailure CommitSteps::GiveUp(std::span<OutputFile* const> files,
                                  const std::function<bool(const OutputFolder&)>& busy) {
  std::size_t index = 0;
  while (index + 1 < files.size() && !(files[index]->folder_ && busy(*files[index]->folder_)))
    ++index;
  for (OutputFile* file : files) file->Discard();
  return {kDosSharingViolation, index};
}

LockTry WaitForLock(const std::function<LockTry()>& attempt) {
  // What the process has waited for locks so far; only the run's one thread takes them.
  static std::chrono::steady_clock::duration waited{};
  constexpr std::chrono::steady_clock::duration kLongestPause = std::chrono::milliseconds(100);
  std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
  for (;;) {
    const LockTry answer = attempt();
    if (answer != LockTry::kBusy || waited >= kLockWaitBound) return answer;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::min(pause, kLockWaitBound - waited));
    waited += std::chrono::steady_clock::now() - start;
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace tb
