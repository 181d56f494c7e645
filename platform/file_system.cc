// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos_error.h"

namespace tb {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// directory + name; an empty directory is the current one.
std::string Join(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// True for the errno of a lookup that found nothing there: no such entry, a file where a
// directory was to be, a link that loops, a name longer than the host takes. Every other
// failure (an I/O error, no permission to search or list, no memory) tells nothing of the entry.
bool NothingThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

// The first failed lookup of one resolution, as a DOS error number (0 while every lookup has
// answered) and in the host's words.
struct LookupFailure {
  int dos_error = 0;
  std::string reason;
  // Notes errno of a failed lookup, unless it found nothing there; `listed` names the directory
  // whose listing failed.
  void Note(int error, const std::string* listed = nullptr) {
    if (dos_error != 0 || NothingThere(error)) return;
    dos_error = DosErrorFromErrno(error, IoKind::kRead);
    reason = listed ? (listed->empty() ? std::string(".") : *listed) + ": " : std::string();
    reason += HostErrorText(error);
  }
};

bool IsDirectory(const std::string& host_path, LookupFailure& failure) {
  struct stat st {};
  if (::stat(host_path.empty() ? "." : host_path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  failure.Note(errno);
  return false;
}

// The names in a host directory, sorted, as last listed. A run looks up the same few
// directories many times (every spelling of every input and report file); a listing is taken
// again only when the directory has changed since (another inode, or a new change time).
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
  bool settled = false;  // taken when the directory had not changed for a while
  std::vector<std::string> names;
};

bool SameDirectoryState(const Listing& listing, const struct stat& st) {
  return listing.device == st.st_dev && listing.inode == st.st_ino &&
         listing.changed.tv_sec == st.st_ctim.tv_sec &&
         listing.changed.tv_nsec == st.st_ctim.tv_nsec;
}

// True when the directory's last change lies well before now: a change made since the listing
// then shows in its change time even where time stamps are coarse.
bool Settled(const struct stat& st) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return st.st_ctim.tv_sec + 1 < now.tv_sec;
}

// The first name in byte order in the host directory that matches `name` ignoring ASCII case,
// from the directory's listing (taken again when the directory has changed); nothing when none
// does or the directory cannot be listed (noted in `failure` unless it is not there). The
// listings are shared by the threads of the run: a listing is read and taken again only under
// their lock, and one whose reading failed is not kept.
std::optional<std::string> FindInListing(const std::string& directory, const std::string& name,
                                         LookupFailure& failure) {
  static std::mutex mutex;
  static std::map<std::string, Listing> listings;
  const std::lock_guard lock(mutex);
  const char* host = directory.empty() ? "." : directory.c_str();
  struct stat st {};
  if (::stat(host, &st) != 0) {
    failure.Note(errno);
    return std::nullopt;
  }
  Listing& listing = listings[directory];
  if (!listing.settled || !SameDirectoryState(listing, st)) {
    DIR* dir = ::opendir(host);
    if (dir == nullptr) {
      failure.Note(errno, &directory);
      listings.erase(directory);
      return std::nullopt;
    }
    listing.names.clear();
    int read_error = 0;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        read_error = errno;
        break;
      }
      listing.names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (read_error != 0) {
      // A listing cut short names only some of the entries: none of them counts.
      failure.Note(read_error, &directory);
      listings.erase(directory);
      return std::nullopt;
    }
    std::sort(listing.names.begin(), listing.names.end());
    listing.device = st.st_dev;
    listing.inode = st.st_ino;
    listing.changed = st.st_ctim;
    listing.settled = Settled(st);
  }
  for (const std::string& candidate : listing.names)
    if (EqualIgnoringAsciiCase(candidate, name)) return candidate;
  return std::nullopt;
}

// The entry of the host directory that the component names: the exact spelling when such an
// entry exists (a dangling link counts as an entry), else the first in byte order that
// matches ignoring ASCII case; nothing when none does or the directory cannot be listed.
std::optional<std::string> FindEntry(const std::string& directory, const std::string& name,
                                     LookupFailure& failure) {
  struct stat st {};
  if (::lstat(Join(directory, name).c_str(), &st) == 0) return name;
  failure.Note(errno);
  return FindInListing(directory, name, failure);
}

}  // namespace

std::string BoardPathText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    if (static_cast<unsigned char>(c) < 0x80)
      out += c;
    else
      AppendGlyphUtf8(out, static_cast<unsigned char>(c));
  }
  return out;
}

HostPathResult ResolveHostPath(std::string_view text) {
  // DOS would end the text at a NUL and so name another file (a directory text of CONFIG.RA
  // ending in NUL would put the reports over an input file): such a text names nothing.
  if (text.find('\0') != std::string_view::npos) return {std::string(), kDosPathNotFound};
  std::string directory;  // the host directory reached so far; empty is the current one
  const bool on_drive = text.size() >= 2 && text[1] == ':' && IsDriveLetter(text[0]);
  if (on_drive) {
    const std::string variable =
        std::string("TALLYBOX_DRIVE_") + static_cast<char>(text[0] & ~0x20);
    const char* root = std::getenv(variable.c_str());
    if (root == nullptr || *root == '\0') return {std::string(), kDosPathNotFound};
    directory = root;
    text.remove_prefix(2);
  } else if (!text.empty() && IsSeparator(text[0])) {
    directory = "/";
  }

  std::vector<std::string> components;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > start) components.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }

  // A drive is a whole DOS disk: ".." never climbs above its root, as on DOS.
  int depth = 0;
  for (const std::string& component : components) {
    if (component == "..")
      --depth;
    else if (component != ".")
      ++depth;
    if (on_drive && depth < 0) return {std::string(), kDosPathNotFound};
  }

  // A lookup that failed counts only where nothing was found: an entry found is there, however
  // the looks on the way to it went.
  LookupFailure failure;
  auto found = [](std::string path) { return HostPathResult{std::move(path), 0, 0, {}}; };
  auto result = [&failure](std::string path, int dos_error) {
    return HostPathResult{std::move(path), dos_error, failure.dos_error, failure.reason};
  };
  // Spelled exactly as on the disk (the usual case): the component by component lookup below
  // would take the exact spelling at every step and come to this same path, so one look does.
  if (!components.empty()) {
    std::string exact = directory;
    for (const std::string& component : components) exact = Join(exact, component);
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) return found(exact);
    failure.Note(errno);
  }
  // Likewise when only the file name is spelled otherwise: the walk starts at its directory.
  std::size_t first = 0;
  if (components.size() > 1) {
    std::string parent = directory;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) parent = Join(parent, components[i]);
    if (IsDirectory(parent, failure)) {
      directory = parent;
      first = components.size() - 1;
    }
  }

  for (std::size_t i = first; i < components.size(); ++i) {
    const std::optional<std::string> entry = FindEntry(directory, components[i], failure);
    const bool last = i + 1 == components.size();
    if (last) {
      if (entry) return found(Join(directory, *entry));
      const int error = IsDirectory(directory, failure) ? 0 : kDosPathNotFound;
      return result(Join(directory, components[i]), error);
    }
    if (!entry || !IsDirectory(Join(directory, *entry), failure)) {
      std::string path = directory;
      for (std::size_t k = i; k < components.size(); ++k) path = Join(path, components[k]);
      return result(path, kDosPathNotFound);
    }
    directory = Join(directory, *entry);
  }
  // No component at all: the root, a drive's directory, or nothing for an empty text.
  const bool reachable = directory.empty() || IsDirectory(directory, failure);
  return result(directory, reachable ? 0 : kDosPathNotFound);
}

FileLookup LookUpFile(std::string_view text) {
  if (text.empty()) return {};
  const HostPathResult host = ResolveHostPath(text);
  if (host.lookup_error != 0) return {EntryKind::kNone, host.lookup_error, host.lookup_reason};
  if (host.dos_error != 0 || host.path.empty()) return {};
  struct stat st {};
  if (::stat(host.path.c_str(), &st) != 0) {
    LookupFailure failure;
    failure.Note(errno);
    return {EntryKind::kNone, failure.dos_error, failure.reason};
  }
  if (S_ISREG(st.st_mode)) return {EntryKind::kFile, 0, {}};
  return {S_ISDIR(st.st_mode) ? EntryKind::kNone : EntryKind::kOther, 0, {}};
}

bool FileExists(std::string_view text) {
  return LookUpFile(text).kind == EntryKind::kFile;
}

}  // namespace tb
