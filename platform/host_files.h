// SPDX-License-Identifier: GPL-3.0-or-later
// The host's file primitives: the few calls on files and folders from which the file protocols
// of the platform layer are made, once for every host: the report commit (output_file.cc), the
// path walk that makes path texts host paths (file_system.cc) and the input files and their
// records (input_file.cc, record_reader.cc). Each host implements these in platform/<host>/, and
// nothing more of the protocols: every rule of the protocols is theirs, every host call is here.
//  - Each primitive is one host call where the host has one, or a short fixed run of them; none
//    pauses, and none makes a step again but a call that a signal interrupted and, in the lock
//    file's making, a look at a file that another run replaced meanwhile. Every wait and every
//    try again of the protocols is theirs.
//  - Every failure is a HostStatus with the host's code, its cause and, where the host gives
//    words, its words; a look's failures are numbered as reads (IoKind::kRead).
//  - Where the host opens folders and names entries relative to them (POSIX: the *at calls),
//    the primitives on a Folder do so; elsewhere (Windows) they name each entry by the folder's
//    path and the entry's name.
//  - Where the hosts' rules differ, the host gives them in kRules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_error.h"
#include "platform/host_status.h"

namespace tb::host {

// What the host's handles are as numbers: a descriptor on POSIX, a HANDLE on Windows.
using Native = std::intptr_t;
inline constexpr Native kNoNative = -1;  // no descriptor; INVALID_HANDLE_VALUE

// Closes what the host opened; the status of the close (a late write error, numbered as
// `kind`). A close that a signal interrupted counts as done.
HostStatus CloseNative(Native native, IoKind kind);

// An open file or folder of the host, closed when destroyed.
class Handle {
 public:
  Handle() = default;
  explicit Handle(Native native) : native_(native) {}
  ~Handle() { (void)Close(IoKind::kOther); }
  Handle(Handle&& other) noexcept : native_(std::exchange(other.native_, kNoNative)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      (void)Close(IoKind::kOther);
      native_ = std::exchange(other.native_, kNoNative);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool is_open() const { return native_ != kNoNative; }
  Native native() const { return native_; }
  // Closes it, if it is open; it is closed afterwards whatever the close answers.
  HostStatus Close(IoKind kind) {
    if (!is_open()) return {};
    return CloseNative(std::exchange(native_, kNoNative), kind);
  }

 private:
  Native native_ = kNoNative;
};

// The rules in which the hosts differ, as the host states them.
struct Rules {
  // Host paths: what the walk puts between a folder and a name, the characters after which a
  // folder takes a name without one, and the characters after which a host path's last name
  // starts.
  char separator;
  std::string_view folder_ends;
  std::string_view name_starts_after;
  // The host's root for a text that starts with a separator.
  std::string_view root;
  // A drive letter without a TALLYBOX_DRIVE_ variable is the host's own drive (Windows), not a
  // drive that does not exist.
  bool real_drives;
  // A text that starts with two separators is a network path, \\server\share\...
  bool network_paths;
  // The entry spelled exactly as given is the entry, so one look at the whole path spelled as
  // given can stand for the walk (a host whose names differ by case; not where the file system
  // itself ignores case, and a name found by a look may be spelled otherwise on disk).
  bool exact_spelling_is_entry;
  // How often a step that another program's hold refuses (HostCause::kHeld) is made, and the
  // pause between two tries.
  int held_tries;
  unsigned held_pause_ms;
  // An open file keeps its name from being removed or replaced (Windows): a run lets go of its
  // own files before it removes or puts back their names.
  bool open_files_pin_names;
};
extern const Rules kRules;

// ---- Looks at host paths (the path walk, input files) ----

enum class Kind { kFile, kFolder, kOther };

// What a look saw. The identity and the change time are those of the host's folder state (a
// listing is taken again once they change); hosts that do not keep listings leave them 0.
struct Entry {
  Kind kind = Kind::kOther;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed_seconds = 0;
  long changed_nanoseconds = 0;
};

// The questions a look answers.
enum class Look {
  kName,        // what the name itself is: a link is not followed
  kWayThrough,  // whether the walk can go on through it, as a folder
  kContent,     // what opening it would reach: links followed, a device told from a file
};

// Looks at a host path ("" is not a path: callers pass "." for the current folder).
HostStatus LookAt(const std::string& path, Look look, Entry& entry);

// The names in the host folder, in the order the host lists them; a listing cut short is a
// failure (the names then count for nothing).
HostStatus ListFolder(const std::string& path, std::vector<std::string>& names);

// ---- The path walk (file_system.cc) ----

// The first look of one walk that failed for another reason than finding nothing there; such a
// failure tells nothing of the entry. Later failures are not kept.
struct LookupFailure {
  HostStatus first;
  // Keeps the failure unless one is kept already or it found nothing there (HostCause::
  // kNotThere); `listed` names the folder whose listing failed, for its words.
  void Note(HostStatus failure, const std::string* listed = nullptr);
};

// The host path of the name in the folder ("" is the current folder), by kRules.
std::string Join(std::string_view folder, std::string_view name);
// Whether the walk can go on through the path ("" is the current folder); a failed look is
// noted.
bool IsFolder(const std::string& path, LookupFailure& failure);
// The first name of the folder's listing in byte order that matches `name` ignoring ASCII
// case. The listings are kept, and taken again only when the folder's identity or change time
// (Entry) has changed, or when it had changed shortly before it was listed.
std::optional<std::string> FindInListing(const std::string& folder, const std::string& name,
                                         LookupFailure& failure);
// The entry of the folder that the component `name` names, spelled as on the host; nothing
// when none does or a look failed (noted). Each host's own: by an exact look and
// FindInListing where names differ by case, or by the file system's own lookup where it
// ignores case.
std::optional<std::string> FindEntry(const std::string& folder, const std::string& name,
                                     LookupFailure& failure);

// ---- Input files ----

// Opens the host path read-only for the input readers, sharing everything with the board's and
// the mailer's programs, never blocking and never opening what is no regular file where a look
// can tell beforehand.
HostStatus OpenForReading(const std::string& path, Handle& file);
// 0 for a regular file of a disk; the DOS error of a look that fails; 5 for anything else (a
// device, a file that the kernel makes as it is read).
HostStatus CheckReadable(const Handle& file);
// Whether another program holds a lock on the file that a reader must respect (an exclusive
// lock, or a write lock over any part of it). Takes no lock.
bool HeldElsewhere(const Handle& file);
// Tells the host that the file is read from its start to its end.
void AdviseSequential(const Handle& file);
// One read into `into`, from the current position or, with `at`, from that offset without
// moving the current position: `got` bytes, 0 at the end of the file.
HostStatus ReadSome(const Handle& file, std::span<std::uint8_t> into,
                    std::optional<std::uint64_t> at, std::size_t& got);
// The file's current size.
HostStatus SizeOf(const Handle& file, std::uint64_t& size);
// Whether the page cache holds the `length` bytes from `offset`; false where the host cannot
// tell cheaply.
bool Cached(const Handle& file, std::uint64_t offset, std::size_t length);

// ---- Report files and their folder ----

// A folder of report files as the host holds it. `path` is the host's text of the folder (the
// protocol gives it from FolderPath); `handle` is the folder opened where the host names entries
// relative to it; `lock` the folder's lock file while the host keeps it open; `key` is the
// same for every spelling of one folder and orders folders in the same way for every run
// (empty when the host cannot tell: the folder is then never locked).
struct Folder {
  std::string path;
  Handle handle;
  Handle lock;
  std::string key;
};

// The host's text of the folder that `prefix` (a host path up to and with its last separator,
// or empty for the current folder) names.
std::string FolderPath(std::string_view prefix);
// Opens the folder (folder.path set) and fills in its handle and key; the DOS error of the
// failure, 3 where the folder is missing.
HostStatus OpenFolder(Folder& folder);

// The lock of the folder's lock file (commit_rules.h).
enum class LockTry {
  kTaken,  // the run holds the lock
  kBusy,   // another run holds it
  kNone,   // there is no lock this run can take: it goes ahead without
};
// One attempt at the folder's lock: the lock file made, checked, replaced or opened as the host
// rules it, then the lock taken without waiting.
LockTry TryLockFolder(Folder& folder);
// Lets go of the lock that TryLockFolder took.
void UnlockFolder(Folder& folder);

// The names in the open folder: at least all that begin with `start` and a dot (the host may
// hand out more). A listing cut short hands out the names it read.
HostStatus ListOpenFolder(Folder& folder, std::string_view start, std::vector<std::string>& names);
// Removes the side file of the name in the folder when no live run owns it: a live run keeps a
// mark on its own side files (MarkLive) that this can tell. Never fails; does nothing to
// anything but a plain file.
void RemoveIfUnowned(Folder& folder, const std::string& name);

// What the name in the folder holds, the name itself looked at (a link not followed);
// nothing when there is nothing.
std::optional<Kind> KindIn(Folder& folder, const std::string& name);
// The permissions that a new file at the name is to have, those of the regular file it
// replaces where the host has permissions; 0 for none to give.
std::uint32_t PermissionsFor(Folder& folder, const std::string& name);
// Gives the new file the permissions PermissionsFor answered.
void GivePermissions(const Handle& file, std::uint32_t permissions);

// Makes a new, empty file of the name for writing, only where there is none (HostCause::
// kNameTaken where there is), for this run's user alone where the host has users.
HostStatus CreateExclusive(Folder& folder, const std::string& name, Handle& file);
// Sets the mark by which other runs tell a new side file from the debris of an ended run,
// kept in `mark` until it is committed or discarded. kNameTaken when another run took the file
// for debris between its making and the mark: the name is no longer this run's.
HostStatus MarkLive(Folder& folder, const std::string& name, const Handle& file, Handle& mark);

// 0 once no program holds the file of the name so that it could not be replaced (kHeld while
// one does).
HostStatus Replaceable(Folder& folder, const std::string& name);
// A second name for what the name holds (a hard link).
HostStatus Link(Folder& folder, const std::string& from, const std::string& to);
// A copy of what the name holds under a new name, for a file system without hard links: a
// regular file's bytes, permissions and times, or a symbolic link as a link to the same text
// (its target is never opened). kNameTaken where the new name is taken.
HostStatus CopyAside(Folder& folder, const std::string& from, const std::string& to);
// Gives `from` the name `to` in one step, replacing what `to` held (a link, not its target).
HostStatus Rename(Folder& folder, const std::string& from, const std::string& to);
// Removes the name (a file or a link).
HostStatus Remove(Folder& folder, const std::string& name);
// Makes the renames and removals in the folder durable, where the host's renames are not.
// Best effort.
void SyncFolder(Folder& folder);

// Hands every byte to the file; numbered as a write.
HostStatus WriteAll(const Handle& file, std::string_view bytes);
// Makes what was written reach the disk; numbered as a write.
HostStatus SyncFile(const Handle& file);

// A number that no one can know beforehand, for a side name.
std::uint64_t RandomToken();

// Removal at a terminating signal, by a handler that may do no more than remove: the text by
// which RemoveAtSignal names the file of the name in the folder (held in fixed room), and the
// removal itself, async-signal-safe.
std::string SignalName(const Folder& folder, const std::string& name);
void RemoveAtSignal(Native folder, const char* signal_name);

}  // namespace tb::host
