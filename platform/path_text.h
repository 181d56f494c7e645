// SPDX-License-Identifier: GPL-3.0-or-later
// Path texts as the program builds them: the separator this host inserts between a directory
// and a file name, the characters that end a directory part, the directory part of a path, and
// a directory made ready for a file name to be appended. Pure functions on CP437 byte strings;
// a path text becomes a host path only in file_system.h.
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

// The separator the program inserts between a directory and a file name on this host.
inline constexpr char kPathSeparator = '/';

}  // namespace tb
