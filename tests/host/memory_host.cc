// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory host of the protocol tests (memory_host.h): every primitive of
// platform/host_files.h, and the calls of the other platform headers that the protocols make,
// over a map of paths. Failures are numbered as a Windows host numbers them.
#include "tests/host/memory_host.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/commit_rules.h"
#include "platform/environment.h"
#include "platform/host_files.h"
#include "platform/process.h"
#include "platform/system.h"

namespace tb {
namespace {

// Keeps a whole disk in one process-wide Disk object: files and folders in a map keyed by
// capitalised full path, and open handles as numbers that point to those keys. A test calls Reset
// first, then places files and arranges faults, holds and tokens. The protocols then run against
// the primitives in namespace host. Those that can be made to fail ask Faulted before they touch
// anything, and most changes to the files leave a line in the log. Afterwards the test reads the
// outcome through Contents, Names, Log and OpenHandles.
constexpr int kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kSharingViolation = 32,
              kFileExists = 80;

struct Node {
  bool folder = false;
  std::string spelling;  // the last name as made
  std::string bytes;
};

struct OpenFile {
  // The file is known by its key and not by a pointer to its Node, so Rename has to rewrite this
  // key to keep the handle on the moved file.
  std::string key;
  // Moved only by reads that give no offset; WriteAll appends and ignores it.
  std::uint64_t position = 0;
};

struct Fault {
  // FailAt(call, 3, status, 2) stores countdown 2 and count 2: calls 1 and 2 pass, 3 and 4 fail,
  // and from 5 on they pass again.
  int countdown = 0;  // calls to pass before the failing ones
  int count = 0;      // failing calls left
  HostStatus status;
};

struct Disk {
  std::map<std::string, Node> nodes;  // by key: "C:" and "\NAME" for each name, in capitals
  std::map<host::Native, OpenFile> open;
  // Counts up and is not reused until Reset sets it back to 100, so no handle may outlive a Reset:
  // its late close could erase a new handle of the same number.
  host::Native next_handle = 100;
  std::map<memory_host::Call, Fault> faults;
  // By key, looked up at each sync through the handle's current key, so a file renamed before its
  // sync is judged by its new name.
  std::map<std::string, HostStatus> failing_syncs;
  // Keys, not files: a hold stays on the name when Rename moves the file away, and can be set
  // before the file exists.
  std::set<std::string> held;
  std::deque<std::uint64_t> tokens;
  std::uint64_t next_token = 1;
  std::vector<std::string> log;
  unsigned delayed_ms = 0;
  std::map<std::string, std::string> env;
  int hold_off = 0;
  void (*cleanup)() = nullptr;
};

// Held by the primitives that a commit calls for its folders at once, each on a thread of its
// own (the folders' syncs and the kept copies' removal), and by the pauses of their tries.
std::recursive_mutex& FolderThreads() {
  static std::recursive_mutex mutex;
  return mutex;
}

Disk& TheDisk() {
  // Reset assigns a fresh Disk into this same object, so a reference to the Disk stays good, but
  // pointers into its maps do not.
  static Disk disk;
  return disk;
}

// Changes ASCII letters only; other bytes are compared as they stand.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The key of a path of drive C: (the current folder is its root); nothing for another drive.
std::optional<std::string> Key(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    // A drive letter counts in either case; any other drive has no key, and callers that
    // dereference the result rely on a path of C:.
    if (Upper(std::string(1, path[0])) != "C") return std::nullopt;
    path.remove_prefix(2);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes path.size() so that an empty path or a trailing separator ends in an empty
  // part, which is skipped. "c:\Txt\..\ra/Config.ra" gives the parts "", "Txt", "..", "ra",
  // "Config.ra" and so the key "C:\RA\CONFIG.RA"; an empty path gives "C:".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string part(path.substr(start, end - start));
    if (part == "..") {
      // At the root ".." stays at the root instead of failing.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(Upper(part));
    }
    start = end + 1;
  }
  std::string key = "C:";
  for (const std::string& part : parts) key += "\\" + part;
  return key;
}

// The root "C:" has no backslash, so it comes back unchanged and is its own parent; Names has to
// leave it out for that reason.
std::string ParentKey(const std::string& key) {
  return key.substr(0, key.rfind('\\'));
}

// The colon counts as a separator too, so "C:A.TXT" gives "A.TXT". A path that ends in a separator
// gives an empty name.
std::string LastName(std::string_view path) {
  const std::size_t at = path.find_last_of("\\/:");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

HostStatus Failure(int code, HostCause cause) {
  // Codes above 36 are reported as 5: kFileExists (80) becomes 5 while kSharingViolation (32)
  // stays. Callers must therefore tell a taken name from a refused one by the cause, not by the
  // number.
  const int dos = code <= 36 ? code : kAccessDenied;
  return HostStatus::Host(dos, cause, {});
}

// Gives code 2 when the parent folder exists and 3 when it does not, or when the parent is a file.
// An empty key, from a path of another drive, also ends as 3.
HostStatus NotThere(const std::string& key) {
  const auto parent = TheDisk().nodes.find(ParentKey(key));
  const bool folder_there = parent != TheDisk().nodes.end() && parent->second.folder;
  return Failure(folder_there ? kFileNotFound : kPathNotFound, HostCause::kNotThere);
}

// Whether the call is one that the test made fail; its failure then.
// Guarded, for the files that SyncOutputFiles syncs on threads of their own.
std::optional<HostStatus> Faulted(memory_host::Call call) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  auto found = TheDisk().faults.find(call);
  if (found == TheDisk().faults.end()) return std::nullopt;
  Fault& fault = found->second;
  // Calls let through are counted here, so a primitive must ask exactly once per call, and before
  // its own checks, for the test's `nth` to match.
  if (fault.countdown > 0) {
    --fault.countdown;
    return std::nullopt;
  }
  if (fault.count == 0) return std::nullopt;
  --fault.count;
  return fault.status;
}

// A name that cannot be removed or replaced: a handle of its file is open, or the test holds it.
bool Pinned(const std::string& key) {
  const Disk& disk = TheDisk();
  // The lock file of a folder and the marks of MarkLive are handles like any other, so they pin
  // their names as well.
  return disk.held.contains(key) ||
         std::any_of(disk.open.begin(), disk.open.end(),
                     [&key](const auto& open) { return open.second.key == key; });
}

Node* Find(const std::string& path) {
  const std::optional<std::string> key = Key(path);
  if (!key) return nullptr;
  const auto found = TheDisk().nodes.find(*key);
  return found == TheDisk().nodes.end() ? nullptr : &found->second;
}

host::Handle OpenOn(const std::string& key) {
  Disk& disk = TheDisk();
  const host::Native native = disk.next_handle++;
  disk.open[native] = {key};
  return host::Handle(native);
}

// Null once the handle is closed; the primitives that read, write or sync dereference the result
// and so need an open handle.
OpenFile* OpenOf(const host::Handle& handle) {
  const auto found = TheDisk().open.find(handle.native());
  return found == TheDisk().open.end() ? nullptr : &found->second;
}

void Note(std::string line) {
  TheDisk().log.push_back(std::move(line));
}

}  // namespace

// ---- The test's side ----

namespace memory_host {

void Reset(const std::vector<std::string>& folders) {
  Disk& disk = TheDisk();
  disk = Disk{};
  disk.nodes["C:"] = {true, "C:", {}};
  // Parents are not made: a nested folder needs its parent in the list too, or a missing file
  // directly in that parent is reported as a missing path.
  for (const std::string& folder : folders) disk.nodes[*Key(folder)] = {true, LastName(folder), {}};
}

void PutFile(const std::string& path, const std::string& bytes) {
  // Replaces an existing file whole, spelling included, and ignores holds and open handles, for
  // this is the test's own hand on the disk.
  TheDisk().nodes[*Key(path)] = {false, LastName(path), bytes};
}

std::string Contents(const std::string& path) {
  const Node* node = Find(path);
  if (node == nullptr) return "<none>";
  return node->folder ? "<folder>" : node->bytes;
}

std::vector<std::string> Names(const std::string& folder) {
  const std::string key = *Key(folder);
  std::vector<std::string> names;
  for (const auto& [path, node] : TheDisk().nodes)
    if (path != key && ParentKey(path) == key) names.push_back(node.spelling);
  // The map runs in order of the capitalised keys, which differs from that of the spellings: "a"
  // and "B" come out of the map in that order but sort as "B", "a".
  std::sort(names.begin(), names.end());
  return names;
}

int OpenHandles() {
  return static_cast<int>(TheDisk().open.size());
}

void FailAt(Call call, int nth, HostStatus status, int count) {
  // A second call for the same primitive replaces the earlier fault, even one not yet used up.
  TheDisk().faults[call] = {nth - 1, count, std::move(status)};
}

void FailSyncOf(const std::string& path, HostStatus status) {
  TheDisk().failing_syncs[*Key(path)] = std::move(status);
}

void Hold(const std::string& path) {
  TheDisk().held.insert(*Key(path));
}

void Release(const std::string& path) {
  TheDisk().held.erase(*Key(path));
}

void Tokens(const std::vector<std::uint64_t>& tokens) {
  TheDisk().tokens.assign(tokens.begin(), tokens.end());
}

const std::vector<std::string>& Log() {
  return TheDisk().log;
}

unsigned DelayedMs() {
  return TheDisk().delayed_ms;
}

void SetEnv(const std::string& name, const std::string& value) {
  TheDisk().env[name] = value;
}

void EndBySignal() {
  // The cleanup stays registered afterwards, so a second call runs it again.
  if (TheDisk().cleanup) TheDisk().cleanup();
}

int HoldOffDepth() {
  return TheDisk().hold_off;
}

}  // namespace memory_host

// ---- The calls of the other platform headers that the protocols make ----

std::string GetEnv(std::string_view name) {
  // Reads the test's variables, not those of the process; an unset variable and an empty one look
  // the same.
  const auto found = TheDisk().env.find(std::string(name));
  return found == TheDisk().env.end() ? std::string() : found->second;
}

void Delay(unsigned milliseconds) {
  const std::lock_guard lock(FolderThreads());
  // Only adds up the time and does not sleep, so tests of repeated tries run at once and can check
  // the total.
  TheDisk().delayed_ms += milliseconds;
}

void HoldOffTerminatingSignals() {
  // A depth and not a flag, so that nested holds need as many releases; a test can check that it
  // is back at 0.
  ++TheDisk().hold_off;
}

void ReleaseTerminatingSignals() {
  --TheDisk().hold_off;
}

void SetSignalCleanup(void (*cleanup)()) {
  TheDisk().cleanup = cleanup;
}

// ---- The host's primitives ----

namespace host {

// In the order of host_files.h: the separator, the folder ends, where a last name starts, the
// root; real drives, network paths, the exact spelling as the entry; held tries and their
// pause; open files that keep their names.
const Rules kRules{'\\', "\\:", "\\/:", "\\", true, true, false, 4, 25, true};

HostStatus CloseNative(Native native, IoKind) {
  // Dropping the entry is what unpins the name; closing an unknown number changes nothing and
  // still succeeds.
  TheDisk().open.erase(native);
  return {};
}

HostStatus LookAt(const std::string& path, Look, Entry& entry) {
  const Node* node = Find(path);
  if (node == nullptr) {
    const std::optional<std::string> key = Key(path);
    // A path of another drive has no key to look for a parent with, so it is always a missing path
    // (3).
    return key ? NotThere(*key) : Failure(kPathNotFound, HostCause::kNotThere);
  }
  entry = {node->folder ? Kind::kFolder : Kind::kFile};
  return {};
}

HostStatus ListFolder(const std::string& path, std::vector<std::string>& names) {
  const Node* node = Find(path);
  if (node == nullptr || !node->folder) return Failure(kPathNotFound, HostCause::kNotThere);
  // Adds to what the caller's vector already holds, without clearing it.
  for (std::string& name : memory_host::Names(path)) names.push_back(std::move(name));
  return {};
}

std::optional<std::string> FindEntry(const std::string& folder, const std::string& name,
                                     LookupFailure& failure) {
  // A failed lookup and a missing name both return nothing; only the note in `failure` tells them
  // apart.
  if (const std::optional<HostStatus> fault = Faulted(memory_host::Call::kFindEntry)) {
    failure.Note(*fault);
    return std::nullopt;
  }
  // Key would resolve these to another folder, whose own spelling would then be returned, so they
  // are answered as given.
  if (name == "." || name == "..") {
    if (IsFolder(Join(folder, name), failure)) return name;
    return std::nullopt;
  }
  const Node* node = Find(Join(folder, name));
  if (node == nullptr) return std::nullopt;
  // The spelling on the disk, not the one asked for: a file made as "Config.Ra" and looked up as
  // "CONFIG.RA" gives "Config.Ra".
  return node->spelling;
}

HostStatus OpenForReading(const std::string& path, Handle& file) {
  const Node* node = Find(path);
  if (node == nullptr) return NotThere(Key(path).value_or(""));
  // A folder exists but cannot be opened as a file, so it is refused with 5 rather than reported
  // missing. A file on hold does open; HeldElsewhere reports the hold.
  if (node->folder) return Failure(kAccessDenied, HostCause::kHeld);
  file = OpenOn(*Key(path));
  return {};
}

HostStatus CheckReadable(const Handle&) {
  return {};
}

bool HeldElsewhere(const Handle& file) {
  return TheDisk().held.contains(OpenOf(file)->key);
}

void AdviseSequential(const Handle&) {}

HostStatus ReadSome(const Handle& file, std::span<std::uint8_t> into,
                    std::optional<std::uint64_t> at, std::size_t& got) {
  OpenFile& open = *OpenOf(file);
  const std::string& bytes = TheDisk().nodes[open.key].bytes;
  const std::uint64_t from = at ? *at : open.position;
  // The first test keeps the unsigned subtraction from wrapping. With 10 bytes, a start of 6 and
  // room for 8, got is 4; at or past the end it is 0 with a good status, which is how the end of
  // the file shows.
  got = from >= bytes.size() ? 0 : std::min<std::size_t>(into.size(), bytes.size() - from);
  // The start is clamped to the size because an iterator past the end is invalid even when no byte
  // is copied.
  std::copy_n(
      bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(from, bytes.size())), got,
      into.begin());
  // A read at a given offset leaves the position alone, so both kinds of read can be mixed on one
  // handle.
  if (!at) open.position += got;
  return {};
}

HostStatus SizeOf(const Handle& file, std::uint64_t& size) {
  size = TheDisk().nodes[OpenOf(file)->key].bytes.size();
  return {};
}

bool Cached(const Handle&, std::uint64_t, std::size_t) {
  return false;
}

// Kept as given, since the primitives form a path by plain concatenation of folder.path and a
// name: the prefix must be empty or end in a separator, as in "C:\TXT\" + "A.ASC".
std::string FolderPath(std::string_view prefix) {
  return std::string(prefix);
}

HostStatus OpenFolder(Folder& folder) {
  // An empty path stands for the current folder, which is the root.
  const Node* node = Find(folder.path.empty() ? "C:" : folder.path);
  if (node == nullptr || !node->folder) return HostStatus::Failed(kPathNotFound);
  folder.key = *Key(folder.path);
  return {};
}

// The lock is always granted, even if another handle has the lock file open. The file is made when
// missing, without a log line, and shows up in Names.
LockTry TryLockFolder(Folder& folder) {
  const std::string lock = folder.path + std::string(kFolderLockName);
  if (Find(lock) == nullptr) memory_host::PutFile(lock, "");
  folder.lock = OpenOn(*Key(lock));
  return LockTry::kTaken;
}

// Closes the handle only; the lock file itself stays in the folder.
void UnlockFolder(Folder& folder) {
  (void)folder.lock.Close(IoKind::kOther);
}

HostStatus ListOpenFolder(Folder& folder, std::string_view start, std::vector<std::string>& names) {
  for (std::string& name : memory_host::Names(folder.path))
    if (Upper(name).starts_with(Upper(std::string(start) + "."))) names.push_back(std::move(name));
  return {};
}

void RemoveIfUnowned(Folder& folder, const std::string& name) {
  const std::string key = *Key(folder.path + name);
  // An open handle or a hold marks the file as still owned, so it is left alone without an error
  // or a log line.
  if (Pinned(key)) return;
  TheDisk().nodes.erase(key);
  Note("Swept " + folder.path + name);
}

std::optional<Kind> KindIn(Folder& folder, const std::string& name) {
  const Node* node = Find(folder.path + name);
  if (node == nullptr) return std::nullopt;
  return node->folder ? Kind::kFolder : Kind::kFile;
}

std::uint32_t PermissionsFor(Folder&, const std::string&) {
  return 0;
}

void GivePermissions(const Handle&, std::uint32_t) {}

HostStatus CreateExclusive(Folder& folder, const std::string& name, Handle& file) {
  if (const std::optional<HostStatus> fault = Faulted(memory_host::Call::kCreateExclusive))
    return *fault;
  const std::string key = *Key(folder.path + name);
  // The key ignores case, so "a.tmp" is refused when "A.TMP" exists, and a folder of that name
  // counts as well.
  if (TheDisk().nodes.contains(key)) return Failure(kFileExists, HostCause::kNameTaken);
  TheDisk().nodes[key] = {false, name, {}};
  file = OpenOn(key);
  Note("Create " + folder.path + name);
  return {};
}

HostStatus MarkLive(Folder& folder, const std::string& name, const Handle&, Handle& mark) {
  if (const std::optional<HostStatus> fault = Faulted(memory_host::Call::kMarkLive)) return *fault;
  // A second handle on the same file: the name stays pinned until the mark is closed too, even if
  // the file's own handle went first.
  mark = OpenOn(*Key(folder.path + name));
  return {};
}

HostStatus Replaceable(Folder& folder, const std::string& name) {
  if (const std::optional<HostStatus> fault = Faulted(memory_host::Call::kReplaceable))
    return *fault;
  // Looks at the test's holds only. This run's own open handles do not count here but do refuse
  // the Rename itself, through Pinned.
  if (TheDisk().held.contains(*Key(folder.path + name)))
    return Failure(kSharingViolation, HostCause::kHeld);
  return {};
}

namespace {

HostStatus Copy(Folder& folder, const std::string& from, const std::string& to, const char* what) {
  const std::string from_key = *Key(folder.path + from), to_key = *Key(folder.path + to);
  if (!TheDisk().nodes.contains(from_key)) return NotThere(from_key);
  if (TheDisk().nodes.contains(to_key)) return Failure(kFileExists, HostCause::kNameTaken);
  // Copied by value for Link as well, so a later write to one name does not show under the other;
  // the two primitives differ only in their faults and log lines.
  Node copy = TheDisk().nodes[from_key];
  copy.spelling = to;
  TheDisk().nodes[to_key] = copy;
  Note(std::string(what) + " " + folder.path + from + " -> " + to);
  return {};
}

}  // namespace

HostStatus Link(Folder& folder, const std::string& from, const std::string& to) {
  if (const std::optional<HostStatus> fault = Faulted(memory_host::Call::kLink)) return *fault;
  return Copy(folder, from, to, "Link");
}

HostStatus CopyAside(Folder& folder, const std::string& from, const std::string& to) {
  if (const std::optional<HostStatus> fault = Faulted(memory_host::Call::kCopyAside)) return *fault;
  return Copy(folder, from, to, "Copy");
}

HostStatus Rename(Folder& folder, const std::string& from, const std::string& to) {
  if (const std::optional<HostStatus> fault = Faulted(memory_host::Call::kRename)) return *fault;
  const std::string from_key = *Key(folder.path + from), to_key = *Key(folder.path + to);
  Disk& disk = TheDisk();
  // Only the target is checked for pins: a source that is open or held can still be renamed.
  if (!disk.nodes.contains(from_key)) return NotThere(from_key);
  if (const auto target = disk.nodes.find(to_key); target != disk.nodes.end()) {
    if (target->second.folder) return Failure(kAccessDenied, HostCause::kHeld);
    if (Pinned(to_key)) return Failure(kSharingViolation, HostCause::kHeld);
  }
  Node moved = disk.nodes[from_key];
  // An existing target passes on its spelling: renaming "T1.TMP" to "LIST.ASC" over "List.Asc"
  // leaves "List.Asc". This must be read before the node is overwritten.
  moved.spelling = disk.nodes.contains(to_key) ? disk.nodes[to_key].spelling : to;
  disk.nodes.erase(from_key);
  disk.nodes[to_key] = moved;
  // Open handles follow the file, so they go on reading and writing it, and now pin the new name
  // instead of the old one.
  for (auto& [native, open] : disk.open)
    if (open.key == from_key) open.key = to_key;
  Note("Rename " + folder.path + from + " -> " + to);
  return {};
}

HostStatus Remove(Folder& folder, const std::string& name) {
  // Taken before the maps are touched, since removals in several folders may run at once and share
  // the nodes and the log.
  const std::lock_guard lock(FolderThreads());
  if (const std::optional<HostStatus> fault = Faulted(memory_host::Call::kRemove)) return *fault;
  const std::string key = *Key(folder.path + name);
  if (!TheDisk().nodes.contains(key)) return NotThere(key);
  if (Pinned(key)) return Failure(kSharingViolation, HostCause::kHeld);
  TheDisk().nodes.erase(key);
  Note("Remove " + folder.path + name);
  return {};
}

void SyncFolder(Folder& folder) {
  const std::lock_guard lock(FolderThreads());
  Note("SyncFolder " + folder.path);
}

HostStatus WriteAll(const Handle& file, std::string_view bytes) {
  if (const std::optional<HostStatus> fault = Faulted(memory_host::Call::kWriteAll)) return *fault;
  // Always appends, whatever the handle's position. A fault returns before this line, so a failed
  // write leaves no partial bytes.
  TheDisk().nodes[OpenOf(file)->key].bytes += bytes;
  return {};
}

// Changes nothing but the fault counters, which have their own lock, and writes no log line, so
// syncs on several threads only read the maps.
HostStatus SyncFile(const Handle& file) {
  if (const std::optional<HostStatus> fault = Faulted(memory_host::Call::kSyncFile)) return *fault;
  const auto failing = TheDisk().failing_syncs.find(OpenOf(file)->key);
  if (failing != TheDisk().failing_syncs.end()) return failing->second;
  return {};
}

std::uint64_t RandomToken() {
  Disk& disk = TheDisk();
  // The count does not advance while given tokens remain: after Tokens({7, 7}) on a fresh disk the
  // calls return 7, 7, 1, 2. Repeating a token lets a test bring about a name that is already
  // taken.
  if (disk.tokens.empty()) return disk.next_token++;
  const std::uint64_t token = disk.tokens.front();
  disk.tokens.pop_front();
  return token;
}

// The full path, because RemoveAtSignal is given no folder to resolve a bare name in.
std::string SignalName(const Folder& folder, const std::string& name) {
  return folder.path + name;
}

void RemoveAtSignal(Native, const char* signal_name) {
  // Unlike Remove, this asks neither Pinned nor Faulted: the name goes even while a handle of the
  // file is open.
  if (const std::optional<std::string> key = Key(signal_name)) TheDisk().nodes.erase(*key);
  Note(std::string("RemoveAtSignal ") + signal_name);
}

}  // namespace host
}  // namespace tb
