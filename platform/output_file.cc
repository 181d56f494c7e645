// SPDX-License-Identifier: GPL-3.0-or-later
// The report commit, the same on every host, over the host's primitives (host_files.h): the
// folder opened once for the files of a commit, the folders' locks taken in one order with a
// bounded wait, the debris of ended runs swept, temporaries with random names registered for
// removal before they exist (also at a terminating signal), the old files kept aside by a link
// or a copy, the renames, their undo, and the syncs.
#include "platform/output_file.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/at_once.h"
#include "platform/commit_rules.h"
#include "platform/file_system.h"
#include "platform/host_files.h"
#include "platform/input_file.h"  // kDosSharingViolation
#include "platform/process.h"
#include "platform/side_name.h"
#include "platform/system.h"

namespace tb {

// A folder of report files, opened once for the files that are committed together.
struct OutputFolder {
  host::Folder host;
};

namespace {

// The temporaries again for a terminating signal, whose handler may do no more than remove:
// fixed room, a slot filled before it is marked used and unmarked before it is reused.
constexpr std::size_t kSignalSlots = 8;
constexpr std::size_t kSignalNameRoom = 4096;
struct SignalSlot {
  volatile std::sig_atomic_t used;
  host::Native folder;
  char name[kSignalNameRoom];
};
SignalSlot g_signal_slots[kSignalSlots];

void RemoveAtSignal() {
  for (SignalSlot& slot : g_signal_slots)
    if (slot.used) host::RemoveAtSignal(slot.folder, slot.name);
}

void AddSignalSlot(host::Native folder, const std::string& name) {
  if (name.size() >= kSignalNameRoom) return;  // still removed at a normal exit
  for (SignalSlot& slot : g_signal_slots) {
    if (slot.used) continue;
    slot.folder = folder;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.used = 1;
    SetSignalCleanup(RemoveAtSignal);
    return;
  }
}

void RemoveSignalSlot(host::Native folder, const std::string& name) {
  for (SignalSlot& slot : g_signal_slots)
    if (slot.used && slot.folder == folder && name == slot.name) slot.used = 0;
}

// Holds off the terminating signals while it lives: around the making of a temporary, so that
// one is never on disk without being registered for removal, around the changes of that
// registration, and around the commit, so that the files are replaced all or none.
class SignalsHeldOff {
 public:
  SignalsHeldOff() { HoldOffTerminatingSignals(); }
  ~SignalsHeldOff() { ReleaseTerminatingSignals(); }
  SignalsHeldOff(const SignalsHeldOff&) = delete;
  SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;
};

// Temporaries not yet committed or discarded; whatever is left when the process exits (a run
// that ends in a run-time error anywhere) or is ended by a terminating signal is removed then.
class TemporaryFiles {
 public:
  ~TemporaryFiles() {
    for (const Entry& entry : entries_) (void)host::Remove(entry.folder->host, entry.name);
  }
  void Add(const std::shared_ptr<OutputFolder>& folder, const std::string& name) {
    const SignalsHeldOff held_off;
    entries_.push_back({folder, name});
    AddSignalSlot(folder->host.handle.native(), host::SignalName(folder->host, name));
  }
  void Remove(const OutputFolder& folder, const std::string& name) {
    const SignalsHeldOff held_off;
    RemoveSignalSlot(folder.host.handle.native(), host::SignalName(folder.host, name));
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->folder.get() == &folder && it->name == name) {
        entries_.erase(it);
        return;
      }
  }

 private:
  struct Entry {
    std::shared_ptr<OutputFolder> folder;
    std::string name;
  };
  std::vector<Entry> entries_;
};

TemporaryFiles& Temporaries() {
  static TemporaryFiles temporaries;
  return temporaries;
}

// Makes the step until it succeeds, and again while another program's hold refuses it, as
// often as the host's rules say, with their pause between two tries.
template <typename Step>
HostStatus Retrying(Step step) {
  for (int attempt = 1;; ++attempt) {
    HostStatus status = step();
    if (status.ok() || status.cause() != HostCause::kHeld || attempt >= host::kRules.held_tries)
      return status;
    Delay(host::kRules.held_pause_ms);
  }
}

// Where the last name of a host path starts.
std::size_t NameStart(const std::string& path) {
  const std::size_t at = path.find_last_of(host::kRules.name_starts_after);
  return at == std::string::npos ? 0 : at + 1;
}

// The folders of the files not yet committed or discarded: a second file in a folder shares
// the first one's open folder, so that the files of a commit stay in one folder.
std::vector<std::weak_ptr<OutputFolder>>& OpenFolders() {
  static std::vector<std::weak_ptr<OutputFolder>> folders;
  return folders;
}

HostStatus OpenFolder(std::string path, std::shared_ptr<OutputFolder>& folder) {
  std::vector<std::weak_ptr<OutputFolder>>& open = OpenFolders();
  std::erase_if(open, [](const std::weak_ptr<OutputFolder>& known) { return known.expired(); });
  for (const std::weak_ptr<OutputFolder>& known : open) {
    folder = known.lock();
    if (folder && folder->host.path == path) return {};
  }
  auto made = std::make_shared<OutputFolder>();
  made->host.path = std::move(path);
  if (HostStatus opened = host::OpenFolder(made->host); !opened.ok()) {
    folder.reset();
    return opened;
  }
  open.push_back(made);
  folder = std::move(made);
  return {};
}

// The locks of the folders that runs take to change what the report names hold there: the
// commit of the files, and the removal of other runs' debris. Each folder is locked once, in
// the order of its key, which every run shares, so that two runs never wait for each other;
// the wait for all of them is bounded (commit_rules.h). Terminating signals still end the
// wait. A folder passed over (no lock to be had) is left unlocked, and a run never fails for
// it.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<std::shared_ptr<OutputFolder>>& folders) {
    all_locked_ = true;
    for (const std::shared_ptr<OutputFolder>& folder : folders) {
      if (folder->host.key.empty()) {
        all_locked_ = false;
        continue;
      }
      if (std::none_of(folders_.begin(), folders_.end(), [&folder](const Keyed& known) {
            return known.folder->host.key == folder->host.key;
          }))
        folders_.push_back({folder});
    }
    std::sort(folders_.begin(), folders_.end(), [](const Keyed& a, const Keyed& b) {
      return a.folder->host.key < b.folder->host.key;
    });
    for (Keyed& keyed : folders_) {
      const host::LockTry got =
          WaitForLock([&keyed] { return host::TryLockFolder(keyed.folder->host); });
      if (got == host::LockTry::kBusy) {
        busy_key_ = keyed.folder->host.key;
        all_locked_ = false;
        return;
      }
      keyed.locked = got == host::LockTry::kTaken;
      if (!keyed.locked) all_locked_ = false;
    }
  }
  ~FolderLocks() {
    for (const Keyed& keyed : folders_)
      if (keyed.locked) host::UnlockFolder(keyed.folder->host);
  }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  bool all_locked() const { return all_locked_; }
  bool any_busy() const { return !busy_key_.empty(); }
  // Whether another run held the lock of the folder for the whole wait.
  bool Busy(const OutputFolder& folder) const { return any_busy() && folder.host.key == busy_key_; }

 private:
  struct Keyed {
    std::shared_ptr<OutputFolder> folder;
    bool locked = false;
  };
  std::vector<Keyed> folders_;
  std::string busy_key_;
  bool all_locked_ = false;
};

// Removes the debris of earlier runs beside the final name: temporaries and kept copies whose
// run is no longer running. Only under the folder's lock: kept copies exist only while their
// run holds it.
void SweepDebris(OutputFolder& folder, const std::string& name) {
  std::vector<std::string> names;
  if (!host::ListOpenFolder(folder.host, name, names).ok()) return;
  for (const std::string& entry : names)
    if (IsSideNameOf(entry, name)) host::RemoveIfUnowned(folder.host, entry);
}

// A file (or link) at the name, which the commit keeps until every file is in place. A folder
// is never moved: the rename over it fails and reports why.
bool HoldsFile(host::Folder& folder, const std::string& name) {
  const std::optional<host::Kind> kind = host::KindIn(folder, name);
  return kind && *kind != host::Kind::kFolder;
}

// Keeps what the name holds under a fresh kept-copy name (its name in `backup`), so that it can
// be put back if a later rename of the commit fails, while the name itself goes on holding it:
// a hard link, or a copy where the file system has none.
HostStatus KeepAside(host::Folder& folder, const std::string& target, std::string& backup) {
  HostStatus kept;
  for (int attempt = 0; attempt < kSideNameTries; ++attempt) {
    backup = SideName(target, host::RandomToken(), kBackupSuffix);
    kept = host::Link(folder, target, backup);
    if (kept.ok()) return kept;
    if (kept.cause() == HostCause::kNameTaken) continue;
    kept = host::CopyAside(folder, target, backup);
    if (kept.ok()) return kept;
    if (kept.cause() != HostCause::kNameTaken) break;
  }
  backup.clear();
  return kept;
}

// After the renames of a commit, in each folder: the renames made durable with one sync of the
// folder, then the kept copies of its files (`kept`, by file; empty for none) removed. The
// renames are made durable before the kept copies go: a sync that also had to carry their
// removal (the old files' blocks freed) would take several times as long. A kept copy that a
// crash brings back is debris that the next run removes. Best effort: the files are already in
// place, so a failure here changes nothing the run could still undo. The folders at once.
void FinishFolders(const std::vector<OutputFolder*>& folder_of_file,
                   const std::vector<std::string>& kept) {
  std::vector<OutputFolder*> folders;  // in the order of their first file
  for (OutputFolder* folder : folder_of_file)
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  AtOnce(folders.size(), [&](std::size_t f) {
    OutputFolder* const folder = folders[f];
    host::SyncFolder(folder->host);
    for (std::size_t i = 0; i < kept.size(); ++i)
      if (folder_of_file[i] == folder && !kept[i].empty())
        (void)Retrying([&] { return host::Remove(folder->host, kept[i]); });
  });
}

}  // namespace

OutputFile::~OutputFile() {
  Discard();
}

HostStatus OutputFile::Create(std::string_view path_text) {
  Discard();
  const HostPathResult resolved = ResolveHostPath(path_text);
  if (!resolved.status.ok()) return resolved.status;
  // A link at the name is replaced by the new file, never followed.
  const std::string& final_path = resolved.path;
  const std::size_t name_at = NameStart(final_path);
  const std::string prefix = final_path.substr(0, name_at);
  const std::string name = final_path.substr(name_at);
  std::shared_ptr<OutputFolder> folder;
  if (HostStatus opened = OpenFolder(host::FolderPath(prefix), folder); !opened.ok()) return opened;
  {
    const FolderLocks lock({folder});
    if (lock.any_busy()) return HostStatus::Failed(kDosSharingViolation);
    if (lock.all_locked()) SweepDebris(*folder, name);
  }
  const std::uint32_t permissions = host::PermissionsFor(folder->host, name);
  for (int attempt = 1;; ++attempt) {
    std::string temp = SideName(name, host::RandomToken(), kTempSuffix);
    const SignalsHeldOff held_off;
    Temporaries().Add(folder, temp);
    host::Handle file, mark;
    HostStatus made = host::CreateExclusive(folder->host, temp, file);
    if (made.ok()) {
      made = host::MarkLive(folder->host, temp, file, mark);
      if (!made.ok()) {
        (void)file.Close(IoKind::kOther);
        // Taken for debris by another run: the name is no longer this run's to remove.
        if (made.cause() != HostCause::kNameTaken) (void)host::Remove(folder->host, temp);
      }
    }
    if (!made.ok()) {
      Temporaries().Remove(*folder, temp);
      if (made.cause() != HostCause::kNameTaken || attempt == kSideNameTries) {
        // The create makes the file itself, so a missing entry is a folder on the way.
        const int dos_error = made.dos_error();
        return std::move(made).As(dos_error == kDosFileNotFound ? kDosPathNotFound : dos_error);
      }
      continue;
    }
    host::GivePermissions(file, permissions);
    file_ = std::move(file);
    mark_ = std::move(mark);
    folder_ = std::move(folder);
    temp_path_ = prefix + temp;
    temp_name_ = std::move(temp);
    final_name_ = name;
    final_path_ = final_path;
    return {};
  }
}

HostStatus OutputFile::Write(std::string_view bytes) {
  if (!file_.is_open()) return HostStatus::Failed(kErrorFileNotOpen);
  return host::WriteAll(file_, bytes);
}

HostStatus OutputFile::Sync() {
  if (!file_.is_open()) return HostStatus::Failed(kErrorFileNotOpen);
  return host::SyncFile(file_);
}

HostStatus OutputFile::Close() {
  if (!file_.is_open()) return HostStatus::Failed(kErrorFileNotOpen);
  return file_.Close(IoKind::kWrite);
}

void OutputFile::ReleaseMark() {
  (void)mark_.Close(IoKind::kOther);
}

void OutputFile::Discard() {
  (void)file_.Close(IoKind::kOther);
  // Where an open file keeps its name, the mark goes first; another run's sweep that comes in
  // between only removes what this run removes anyway.
  if (host::kRules.open_files_pin_names) ReleaseMark();
  if (!temp_name_.empty()) {
    (void)Retrying([this] { return host::Remove(folder_->host, temp_name_); });
    Temporaries().Remove(*folder_, temp_name_);
    temp_name_.clear();
    temp_path_.clear();
  }
  ReleaseMark();  // only once the name is gone, so that no other run takes it for debris
  folder_.reset();
}

HostStatus SyncOutputFiles(std::span<OutputFile* const> files) {
  std::vector<HostStatus> synced(files.size());
  AtOnce(files.size(), [&files, &synced](std::size_t i) { synced[i] = files[i]->Sync(); });
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!synced[i].ok()) return std::move(synced[i]).Of(i);
  return {};
}

HostStatus CommitOutputFiles(std::span<OutputFile* const> files) {
  std::vector<std::shared_ptr<OutputFolder>> folders;
  for (const OutputFile* file : files)
    if (file->folder_) folders.push_back(file->folder_);
  // Another run's commit is waited for with the terminating signals still open.
  const FolderLocks locks(folders);
  if (locks.any_busy()) {
    // Given up: the failure is the sharing violation at the first file in that folder.
    std::size_t index = 0;
    while (index + 1 < files.size() &&
           !(files[index]->folder_ && locks.Busy(*files[index]->folder_)))
      ++index;
    for (OutputFile* file : files) file->Discard();
    return HostStatus::Failed(kDosSharingViolation).Of(index);
  }
  const SignalsHeldOff held_off;
  std::vector<std::string> backups(files.size());  // empty: the name held nothing
  for (std::size_t i = 0; i < files.size(); ++i) {
    OutputFile& file = *files[i];
    HostStatus step;
    if (file.file_.is_open() || file.temp_name_.empty()) {
      step = HostStatus::Failed(kErrorFileNotOpen);
    } else {
      host::Folder& folder = file.folder_->host;
      const std::string& target = file.final_name_;
      if (HoldsFile(folder, target)) {
        // Asked before the old file is kept under a second name: a second name of a file that
        // another program holds could not be removed again.
        step = Retrying([&] { return host::Replaceable(folder, target); });
        if (step.ok()) step = KeepAside(folder, target, backups[i]);
      }
      // One rename: the name holds the old file up to the moment it holds the new one.
      if (step.ok()) {
        step = Retrying([&] { return host::Rename(folder, file.temp_name_, target); });
        if (!step.ok() && !backups[i].empty())
          (void)Retrying([&] { return host::Remove(folder, backups[i]); });
        if (!step.ok()) backups[i].clear();
      }
      if (step.ok()) {
        Temporaries().Remove(*file.folder_, file.temp_name_);
        file.temp_name_.clear();
        file.temp_path_.clear();
      }
    }
    if (!step.ok()) {
      // Undone, the last first; where open files keep their names, once this run has none of
      // their files open.
      if (host::kRules.open_files_pin_names)
        for (OutputFile* other : files) other->ReleaseMark();
      for (std::size_t j = i; j-- > 0;) {
        host::Folder& folder = files[j]->folder_->host;
        const std::string& target = files[j]->final_name_;
        if (backups[j].empty())
          (void)Retrying([&] { return host::Remove(folder, target); });  // it held nothing
        else
          (void)Retrying([&] { return host::Rename(folder, backups[j], target); });
      }
      for (OutputFile* other : files) other->Discard();
      return std::move(step).Of(i);
    }
  }
  std::vector<OutputFolder*> folder_of_file;
  for (const OutputFile* file : files) folder_of_file.push_back(file->folder_.get());
  FinishFolders(folder_of_file, backups);
  for (OutputFile* file : files) {
    file->ReleaseMark();
    file->folder_.reset();
  }
  return {};
}

host::LockTry WaitForLock(const std::function<host::LockTry()>& attempt) {
  // What the process has waited for locks so far; only the run's one thread takes them.
  static std::chrono::steady_clock::duration waited{};
  constexpr std::chrono::steady_clock::duration kLongestPause = std::chrono::milliseconds(100);
  std::chrono::steady_clock::duration pause = std::chrono::milliseconds(1);
  for (;;) {
    const host::LockTry answer = attempt();
    if (answer != host::LockTry::kBusy || waited >= kLockWaitBound) return answer;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::min(pause, kLockWaitBound - waited));
    waited += std::chrono::steady_clock::now() - start;
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace tb
