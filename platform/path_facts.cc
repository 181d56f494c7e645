// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/path_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace tb {
namespace {

char DriveOf(std::string_view text) {
  // Clearing bit 0x20 turns a lower-case ASCII letter into its capital, so 'c' (0x63) becomes 'C'
  // (0x43); the range test then turns away whatever is not a letter.
  if (text.size() < 2 || text[1] != ':') return 0;
  const char letter = static_cast<char>(text[0] & ~0x20);
  return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

// The first folder on the way to host_path that is missing or no folder, with the host's
// words for it; empty when every one is there.
std::string MissingFolderOnTheWay(const std::string& host_path) {
  // The search starts at 1 so that a leading "/" is not taken for an empty folder name. The part
  // after the last "/" is never looked at: "/srv/c/FD/X" tests "/srv", "/srv/c" and "/srv/c/FD".
  for (std::size_t at = host_path.find('/', 1); at != std::string::npos;
       at = host_path.find('/', at + 1)) {
    const std::string folder = host_path.substr(0, at);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return folder + ": " + HostErrorText(errno);
    if (!S_ISDIR(st.st_mode)) return folder + ": " + HostErrorText(ENOTDIR);
  }
  return {};
}

}  // namespace

PathFacts LookAtPath(std::string_view path_text, PathUse use) {
  PathFacts facts;
  if (const char drive = DriveOf(path_text);
      drive != 0 && GetDosEnv(std::string("TALLYBOX_DRIVE_") + drive).empty()) {
    facts.unmapped_drive = drive;
    facts.reason = std::string("drive ") + drive + ": has no TALLYBOX_DRIVE_" + drive + " variable";
    return facts;
  }
  const HostPathResult host = ResolveHostPath(path_text);
  facts.host_path = host.path;
  // An empty text is let through here and looked at as ".", the current folder.
  if (host.path.empty() && !path_text.empty()) {
    facts.reason = "names no file";
    return facts;
  }
  const std::string at = host.path.empty() ? "." : host.path;
  // When every folder on the way is there, the reason stays empty and the stat below has to
  // explain the failure, such as a missing last name.
  if (host.dos_error != 0) {
    facts.reason = MissingFolderOnTheWay(at);
    if (!facts.reason.empty()) return facts;
  }
  struct stat st {};
  if (::stat(at.c_str(), &st) != 0) {
    facts.reason = HostErrorText(errno);
    return facts;
  }
  if (use == PathUse::kWriteDirectory) {
    // Making an entry in a folder takes both write and search permission; AT_EACCESS asks for the
    // effective user, as a real open would.
    if (!S_ISDIR(st.st_mode))
      facts.reason = HostErrorText(ENOTDIR);
    else if (::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      facts.reason = HostErrorText(errno);
    return facts;
  }
  if (S_ISDIR(st.st_mode)) {
    facts.reason = HostErrorText(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    facts.reason = "not a regular file";
  } else {
    // Set before the permission test, so an unreadable file still reports its size.
    facts.size = static_cast<std::int64_t>(st.st_size);
    // Whether the run may read it at all, asked without opening it.
    if (::faccessat(AT_FDCWD, at.c_str(), R_OK, AT_EACCESS) != 0)
      facts.reason = HostErrorText(errno);
  }
  return facts;
}

}  // namespace tb
