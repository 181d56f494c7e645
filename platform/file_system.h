// Path texts on the host: a path as the program builds it (DOS drive letters, "\" or "/")
// becomes a host path only here, when a file is tested, opened or created.
//  - "\" and "/" both separate components; empty components are ignored.
//  - "X:" is the directory named by TALLYBOX_DRIVE_X; an unmapped drive does not exist.
//  - each component is matched without regard to ASCII case, an exact match first.
//  - CP437 bytes (0x80 and above) become UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tb {

struct HostPathResult {
  std::string path;   // the host path; for a missing file its last components as spelled
  int dos_error = 0;  // 0, or 3 for an unmapped drive
};

// The host path for a path text. Components that exist are replaced by their host spelling.
HostPathResult ResolveHostPath(std::string_view path_text);

// True for a regular file (after following links); false for a directory, a missing path, an
// unmapped drive, an empty path and anything that is not a regular file.
bool FileExists(std::string_view path_text);

}  // namespace tb
