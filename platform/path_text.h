// SPDX-License-Identifier: GPL-3.0-or-later
// Path texts as the program builds them: the separator this host inserts between a directory
// and a file name, the characters that end a directory part, the directory part of a path, a
// directory made ready for a file name to be appended, and a file named in a directory. Pure
// functions on CP437 byte strings; a path text becomes a host path only in file_system.h.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// True for the characters that end a directory part: "\", "/", ":" and NUL.
bool IsPathDelimiter(char c);
// The directory part of a path: 'C:\TOOLS\PROG.EXE' gives 'C:\TOOLS', 'C:\PROG.EXE' 'C:\'.
std::string DirOfPath(std::string_view path);
// The directory with the separator appended, unless it is empty or ends in a delimiter.
std::string WithBackslash(std::string_view directory);
// A file in a directory of a board file: the directory, the separator (always inserted, whatever
// the directory ends with), the name. An empty directory is the current one, as on DOS, and
// gives the name alone: never the separator before it, which would name the root.
std::string FileInDirectory(std::string_view directory, std::string_view name);

// The separator the program inserts between a directory and a file name on this host.
inline constexpr char kPathSeparator = '/';

}  // namespace tb
