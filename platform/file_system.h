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
// Dangling links, link loops, names too long and special files are simply not found (or, for
// FileExists, not a file). A look that fails for any other reason (an I/O error, a directory
// that may not be searched or listed, no memory) tells nothing of the entry: it is reported
// beside the result (lookup_error, LookUpFile), so that a reader never takes it for a missing
// file. Nothing is opened but directories for listing, so a fifo never blocks.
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
  // The DOS error of a look on the way (a stat, a directory listing) that failed for another
  // reason than finding nothing there, when the entry was not found: the path and dos_error
  // are then what the looks that answered gave. 0 when every look answered or the entry was
  // found.
  int lookup_error = 0;
  // Why that look failed, in the host's words; empty when only the number is known.
  std::string lookup_reason{};
};

// A directory or path text of a board file (code page 437) as a path text: bytes 0x80 and
// above become UTF-8, the rest stays.
std::string BoardPathText(std::string_view cp437);

// The host path for a path text.
HostPathResult ResolveHostPath(std::string_view path_text);

// What a path text names, after following links: a regular file; something else that is there
// and is no directory (a fifo, a socket, a device); or none (nothing there, a directory, a
// dangling link, a link loop, a missing directory on the way, an unmapped drive, an empty
// text).
enum class EntryKind { kNone, kFile, kOther };

struct FileLookup {
  EntryKind kind = EntryKind::kNone;
  // The DOS error of a look that failed for another reason than finding nothing there (kind is
  // then kNone, and means nothing): 30 for an I/O error, 5 for no permission, 203 for no
  // memory, as a failed read of the file would be numbered. 0 when the looks answered.
  int error = 0;
  // Why, in the host's words ("/srv/c/FD: Input/output error"); empty when only the number is
  // known.
  std::string reason{};
};

// Looks the path text up, each look (stat, directory listing, the search ignoring case) telling
// "not there" apart from a look that failed.
FileLookup LookUpFile(std::string_view path_text);

// True when the path text names a regular file (after following links); false for an empty
// text, a missing path, an unmapped drive, a directory, anything that is not a regular file
// (fifo, socket, device, dangling link, link loop) and a look that failed.
bool FileExists(std::string_view path_text);

}  // namespace tb
