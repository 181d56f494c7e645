// SPDX-License-Identifier: GPL-3.0-or-later
// The path walk, the same on every host, over the host's looks (host_files.h): drive letters,
// the root and network paths by the host's rules, ".." kept inside a drive, the case-
// insensitive walk component by component with its listings, and the looks that tell "not
// there" from a look that failed.
#include "platform/file_system.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/host_files.h"

namespace tb {

namespace host {

void LookupFailure::Note(HostStatus failure, const std::string* listed) {
  if (!first.ok() || failure.ok() || failure.cause() == HostCause::kNotThere) return;
  first = listed ? std::move(failure).Where(listed->empty() ? std::string(".") : *listed)
                 : std::move(failure);
}

std::string Join(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && kRules.folder_ends.find(joined.back()) == std::string_view::npos)
    joined += kRules.separator;
  joined += name;
  return joined;
}

bool IsFolder(const std::string& path, LookupFailure& failure) {
  Entry entry;
  HostStatus looked = LookAt(path.empty() ? std::string(".") : path, Look::kWayThrough, entry);
  if (looked.ok()) return entry.kind == Kind::kFolder;
  failure.Note(std::move(looked));
  return false;
}

namespace {

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The names in a host directory, sorted, as last listed. A run looks up the same few
// directories many times (every spelling of every input and report file); a listing is taken
// again only when the directory has changed since (another identity, or a new change time).
struct Listing {
  Entry state;
  bool settled = false;  // taken when the directory had not changed for a while
  std::vector<std::string> names;
};

bool SameFolderState(const Entry& a, const Entry& b) {
  return a.device == b.device && a.inode == b.inode && a.changed_seconds == b.changed_seconds &&
         a.changed_nanoseconds == b.changed_nanoseconds;
}

// True when the directory's last change lies well before now: a change made since the listing
// then shows in its change time even where time stamps are coarse.
bool Settled(const Entry& state) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return state.changed_seconds + 1 < now.count();
}

}  // namespace

// The listings are shared by the threads of the run: a listing is read and taken again only
// under their lock, and one whose reading failed is not kept.
std::optional<std::string> FindInListing(const std::string& folder, const std::string& name,
                                         LookupFailure& failure) {
  static std::mutex mutex;
  static std::map<std::string, Listing> listings;
  const std::lock_guard lock(mutex);
  const std::string host = folder.empty() ? std::string(".") : folder;
  Entry state;
  if (HostStatus looked = LookAt(host, Look::kWayThrough, state); !looked.ok()) {
    failure.Note(std::move(looked));
    return std::nullopt;
  }
  Listing& listing = listings[folder];
  if (!listing.settled || !SameFolderState(listing.state, state)) {
    listing.names.clear();
    if (HostStatus listed = ListFolder(host, listing.names); !listed.ok()) {
      // A listing cut short names only some of the entries: none of them counts.
      failure.Note(std::move(listed), &folder);
      listings.erase(folder);
      return std::nullopt;
    }
    std::sort(listing.names.begin(), listing.names.end());
    listing.state = state;
    listing.settled = Settled(state);
  }
  for (const std::string& candidate : listing.names)
    if (EqualIgnoringAsciiCase(candidate, name)) return candidate;
  return std::nullopt;
}

}  // namespace host

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool StartsWithSeparator(std::string_view text, std::size_t at = 0) {
  return text.size() > at && IsSeparator(text[at]);
}

bool StartsWithDrive(std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return false;
  const char letter = static_cast<char>(text[0] & ~0x20);
  return letter >= 'A' && letter <= 'Z';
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
  using host::Join;
  const host::Rules& rules = host::kRules;
  const HostStatus not_found = HostStatus::Failed(kDosPathNotFound);
  // DOS would end the text at a NUL and so name another file (a directory text of CONFIG.RA
  // ending in NUL would put the reports over an input file): such a text names nothing.
  if (text.find('\0') != std::string_view::npos) return {std::string(), not_found};
  std::string directory;  // the host directory reached so far; empty is the current one
  std::size_t fixed = 0;  // leading components taken as they are: a network path's server, share
  bool mapped = false;
  if (StartsWithDrive(text)) {
    const char letter = static_cast<char>(text[0] & ~0x20);
    directory = GetEnv(std::string("TALLYBOX_DRIVE_") + letter);
    mapped = !directory.empty();
    text.remove_prefix(2);
    if (!mapped) {
      if (!rules.real_drives) return {std::string(), not_found};
      directory = std::string(1, letter) + ":";
      if (StartsWithSeparator(text)) directory += rules.separator;
    }
  } else if (rules.network_paths && StartsWithSeparator(text) && StartsWithSeparator(text, 1)) {
    directory = std::string(2, rules.separator);
    fixed = 2;
  } else if (StartsWithSeparator(text)) {
    directory = rules.root;
  }

  std::vector<std::string> components;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = start;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end > start) components.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }

  // A mapped drive is a whole DOS disk: ".." never climbs above its root, as on DOS.
  int depth = 0;
  for (const std::string& component : components) {
    if (component == "..")
      --depth;
    else if (component != ".")
      ++depth;
    if (mapped && depth < 0) return {std::string(), not_found};
  }

  // A lookup that failed counts only where nothing was found: an entry found is there, however
  // the looks on the way to it went.
  host::LookupFailure failure;
  auto found = [](std::string path) { return HostPathResult{std::move(path)}; };
  auto result = [&failure, &not_found](std::string path, bool missing_folder) {
    return HostPathResult{std::move(path), missing_folder ? not_found : HostStatus(),
                          failure.first};
  };
  std::size_t first = 0;
  if (rules.exact_spelling_is_entry) {
    // Spelled exactly as on the disk (the usual case): the component by component lookup below
    // would take the exact spelling at every step and come to this same path, so one look does.
    if (!components.empty()) {
      std::string exact = directory;
      for (const std::string& component : components) exact = Join(exact, component);
      host::Entry entry;
      HostStatus looked = host::LookAt(exact, host::Look::kName, entry);
      if (looked.ok()) return found(exact);
      failure.Note(std::move(looked));
    }
    // Likewise when only the file name is spelled otherwise: the walk starts at its directory.
    if (components.size() > 1 && components.size() - 1 >= fixed) {
      std::string parent = directory;
      for (std::size_t i = 0; i + 1 < components.size(); ++i) parent = Join(parent, components[i]);
      if (host::IsFolder(parent, failure)) {
        directory = parent;
        first = components.size() - 1;
      }
    }
  }

  for (std::size_t i = first; i < components.size(); ++i) {
    if (i < fixed) {
      directory += components[i];
      if (i + 1 < fixed) directory += rules.separator;
      continue;
    }
    const std::optional<std::string> entry = host::FindEntry(directory, components[i], failure);
    const bool last = i + 1 == components.size();
    if (last) {
      if (entry) return found(Join(directory, *entry));
      return result(Join(directory, components[i]), !host::IsFolder(directory, failure));
    }
    if (!entry || !host::IsFolder(Join(directory, *entry), failure)) {
      std::string path = directory;
      for (std::size_t k = i; k < components.size(); ++k) path = Join(path, components[k]);
      return result(path, true);
    }
    directory = Join(directory, *entry);
  }
  // No component at all: the root, a drive's directory, or nothing for an empty text.
  const bool reachable = directory.empty() || host::IsFolder(directory, failure);
  return result(directory, !reachable);
}

FileLookup LookUpFile(std::string_view text) {
  if (text.empty()) return {};
  const HostPathResult resolved = ResolveHostPath(text);
  if (!resolved.lookup.ok()) return {EntryKind::kNone, resolved.lookup};
  if (!resolved.status.ok() || resolved.path.empty()) return {};
  host::Entry entry;
  if (HostStatus looked = host::LookAt(resolved.path, host::Look::kContent, entry); !looked.ok()) {
    host::LookupFailure failure;
    failure.Note(std::move(looked));
    return {EntryKind::kNone, failure.first};
  }
  switch (entry.kind) {
    case host::Kind::kFile:
      return {EntryKind::kFile};
    case host::Kind::kFolder:
      return {EntryKind::kNone};
    case host::Kind::kOther:
      break;
  }
  return {EntryKind::kOther};
}

bool FileExists(std::string_view text) {
  return LookUpFile(text).kind == EntryKind::kFile;
}

}  // namespace tb
