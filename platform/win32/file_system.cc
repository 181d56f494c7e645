// SPDX-License-Identifier: GPL-3.0-or-later
// Path texts on a Windows host. As on POSIX, except:
//  - a drive letter with no TALLYBOX_DRIVE_X mapping is that real drive ("C:\RA", and "C:RA"
//    in the drive's current directory);
//  - a text that starts with two separators is a network path: \\server\share\...;
//  - the lookup without regard to case is the file system's own; each component that exists
//    takes the spelling it has on disk, so a report replaces tallybox.asc under that name.
#include "platform/file_system.h"

#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/win32/host.h"

namespace tb {
namespace {

constexpr std::string_view kSeparators = "\\/";

bool StartsWithDrive(std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return false;
  const char letter = static_cast<char>(text[0] & ~0x20);
  return letter >= 'A' && letter <= 'Z';
}

bool StartsWithSeparator(std::string_view text, std::size_t at = 0) {
  return text.size() > at && kSeparators.find(text[at]) != std::string_view::npos;
}

// directory + "\" + name; an empty directory is the current one, and "X:" the current
// directory of drive X.
std::string Join(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  if (!joined.empty() && joined.back() != '\\' && joined.back() != ':') joined += '\\';
  joined += name;
  return joined;
}

// True for the error of a lookup that found nothing there: no such file or directory, a name
// that no file can have, a link that cannot be resolved. Every other failure (an I/O error, no
// access, a network share that does not answer) tells nothing of the entry.
bool NothingThere(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return true;
    default:
      return false;
  }
}

// The first failed lookup of one resolution, as a DOS error number (0 while every lookup has
// answered).
struct LookupFailure {
  int dos_error = 0;
  void Note(DWORD error) {
    if (dos_error == 0 && !NothingThere(error))
      dos_error = win32::DosErrorFromWin32(error, IoKind::kRead);
  }
};

bool IsDirectory(const std::string& host_path, LookupFailure& failure) {
  const DWORD attributes =
      ::GetFileAttributesW(win32::WidePath(host_path.empty() ? "." : host_path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  failure.Note(::GetLastError());
  return false;
}

// The on-disk spelling of the entry that the component names in the directory, or nothing.
// Wildcards name no file, so they are never handed to the search.
bool FindEntry(const std::string& directory, const std::string& name, std::string& entry,
               LookupFailure& failure) {
  if (name == "." || name == "..") {
    entry = name;
    return IsDirectory(Join(directory, name), failure);
  }
  if (name.find_first_of("*?") != std::string::npos) return false;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(win32::WidePath(Join(directory, name)).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    failure.Note(::GetLastError());
    return false;
  }
  ::FindClose(search);
  entry = win32::Narrow(found.cFileName);
  return true;
}

}  // namespace

std::string BoardPathText(std::string_view cp437) {
  std::string text;
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    byte < 0x80 ? text.push_back(c) : AppendGlyphUtf8(text, byte);
  }
  return text;
}

HostPathResult ResolveHostPath(std::string_view text) {
  // DOS would end the text at a NUL and so name another file: such a text names nothing.
  if (text.find('\0') != std::string_view::npos) return {std::string(), kDosPathNotFound};
  std::string directory;  // the host directory reached so far; empty is the current one
  std::size_t fixed = 0;  // leading components taken as they are: a network path's server, share
  bool mapped = false;
  if (StartsWithDrive(text)) {
    const char letter = static_cast<char>(text[0] & ~0x20);
    directory = GetEnv(std::string("TALLYBOX_DRIVE_") + letter);
    mapped = !directory.empty();
    text.remove_prefix(2);
    if (!mapped) {
      directory = std::string(1, letter) + ":";
      if (StartsWithSeparator(text)) directory += '\\';
    }
  } else if (StartsWithSeparator(text) && StartsWithSeparator(text, 1)) {
    directory = "\\\\";
    fixed = 2;
  } else if (StartsWithSeparator(text)) {
    directory = "\\";
  }

  std::vector<std::string> components;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of(kSeparators, start), text.size());
    if (end != start) components.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }

  // A mapped drive is a whole DOS disk: ".." never climbs above its root, as on DOS.
  int depth = 0;
  for (const std::string& component : components) {
    depth += component == ".." ? -1 : component == "." ? 0 : 1;
    if (mapped && depth < 0) return {std::string(), kDosPathNotFound};
  }

  // A lookup that failed counts only where nothing was found.
  LookupFailure failure;
  auto result = [&failure](std::string path, int dos_error) {
    return HostPathResult{std::move(path), dos_error, failure.dos_error, {}};
  };
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    std::string entry;
    if (i < fixed) {
      directory += components[i];
      if (i + 1 < fixed) directory += '\\';
      continue;
    }
    if (FindEntry(directory, components[i], entry, failure)) {
      if (last) return {Join(directory, entry), 0};
      if (IsDirectory(Join(directory, entry), failure)) {
        directory = Join(directory, entry);
        continue;
      }
    } else if (last) {
      const int error = IsDirectory(directory, failure) ? 0 : kDosPathNotFound;
      return result(Join(directory, components[i]), error);
    }
    std::string path = directory;
    for (std::size_t k = i; k < components.size(); ++k) path = Join(path, components[k]);
    return result(path, kDosPathNotFound);
  }
  const bool reachable = directory.empty() || IsDirectory(directory, failure);
  return result(directory, reachable ? 0 : kDosPathNotFound);
}

FileLookup LookUpFile(std::string_view text) {
  if (text.empty()) return {};
  const HostPathResult host = ResolveHostPath(text);
  if (host.lookup_error != 0) return {EntryKind::kNone, host.lookup_error, {}};
  if (host.dos_error != 0 || host.path.empty()) return {};
  // Opened for no access at all, so no sharing mode of another program refuses it; links are
  // followed, and a device name (NUL, CON, COM1) opens the device, which is no file.
  const HANDLE handle = ::CreateFileW(win32::WidePath(host.path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  LookupFailure failure;
  if (handle == INVALID_HANDLE_VALUE) {
    failure.Note(::GetLastError());
    return {EntryKind::kNone, failure.dos_error, {}};
  }
  FileLookup seen;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    seen.kind = EntryKind::kOther;
  } else if (::GetFileInformationByHandle(handle, &info)) {
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) seen.kind = EntryKind::kFile;
  } else {
    // The file went away under the open handle (wine then no longer answers for the handle):
    // the path tells what is there now.
    const DWORD attributes = ::GetFileAttributesW(win32::WidePath(host.path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      failure.Note(::GetLastError());
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      seen.kind = EntryKind::kFile;
  }
  ::CloseHandle(handle);
  seen.error = failure.dos_error;
  return seen;
}

bool FileExists(std::string_view text) {
  return LookUpFile(text).kind == EntryKind::kFile;
}

}  // namespace tb
