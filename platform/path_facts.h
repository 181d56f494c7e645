// SPDX-License-Identifier: GPL-3.0-or-later
// What the host says of a path text that a run failed on, for the run's diagnostic line: the host
// path it became, and why it is not what the run needed of it (a file to read, a folder to write
// in), in the host's own words. Only looks: nothing is opened, created, changed or locked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

enum class PathUse { kReadFile, kWriteDirectory };

struct PathFacts {
  // The host path the text becomes (platform/file_system.h); empty when it becomes none.
  std::string host_path;
  // Why the path is not what `use` needs ("No such file or directory", "/srv/c/FD: Not a
  // directory"); empty when it looks fit, and the failure lies elsewhere (a lock, the disk).
  std::string reason;
  // The drive letter, in capitals, of a text on a drive that has no TALLYBOX_DRIVE_ variable
  // (a POSIX host: such a drive does not exist); 0 otherwise.
  char unmapped_drive = 0;
  // The size of a regular file; -1 for anything else.
  std::int64_t size = -1;
};

PathFacts LookAtPath(std::string_view path_text, PathUse use);

}  // namespace tb
