// SPDX-License-Identifier: GPL-3.0-or-later
// Path texts on the host: a path as the program builds it (DOS drive letters, "\" or "/")
// becomes a host path only here, when a file is tested, opened or created. A path text is
// host bytes: a directory from the environment or PATH, the program's own path and a drive's
// host directory are used exactly as the host gave them. A directory from a board file
// (CONFIG.RA) is code page 437 and becomes a path text through BoardPathText first.
//  - "\" and "/" both separate components; empty components (separators in a row) are ignored.
//    A text that starts with a separator starts at the host's root; any other text without a
//    drive is relative to the current directory.
//  - A leading "X:" (letter A to Z, either case) is the host directory named by the variable
//    TALLYBOX_DRIVE_X (the letter in capitals); "X:\DIR" and "X:DIR" both start there. A drive
//    without a mapping does not exist, and ".." never climbs above a drive's root.
//  - Each component is looked up without regard to ASCII case: an entry spelled exactly as
//    given wins, otherwise the first entry in byte order that matches ignoring ASCII case.
//  - A text holding a NUL byte names nothing (DOS would end it there and so name another
//    file).
// Unreadable directories, dangling links, link loops and special files never fail here: they
// are simply not found (or, for FileExists, not a file). Nothing is opened but directories for
// listing, so a fifo never blocks.
#pragma once

#include <string>
#include <string_view>

namespace tb {

struct HostPathResult {
  // The host path. Every component that exists carries its host spelling; a last component
  // that does not exist is spelled as the program spells it (so a new file gets that name,
  // and a file that exists under another case is replaced, not joined by a second one).
  // When dos_error is 3 the components from the missing directory on are as spelled too.
  // Empty for an empty text and for a drive without a mapping.
  std::string path;
  // 3 (path not found) when the drive has no mapping, or a directory on the way is missing
  // or is not a directory; 0 otherwise, whether or not the last component exists. A caller
  // whose host call then fails with ENOENT reports 2 for a result of 0 and 3 for one of 3.
  int dos_error = 0;
};

// A directory or path text of a board file (code page 437) as a path text: bytes 0x80 and
// above become UTF-8, the rest stays.
std::string BoardPathText(std::string_view cp437);

// The host path for a path text.
HostPathResult ResolveHostPath(std::string_view path_text);

// True when the path text names a regular file (after following links); false for an empty
// text, a missing path, an unmapped drive, a directory and anything that is not a regular file
// (fifo, socket, device, dangling link, link loop).
bool FileExists(std::string_view path_text);

}  // namespace tb
