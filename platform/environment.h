// SPDX-License-Identifier: GPL-3.0-or-later
// The program's environment and its own path. Both are host bytes, exactly as the host holds
// them: a directory named by RA, TALLYSYS or PATH, or the program's own path, reaches the
// same host file again through ResolveHostPath whatever bytes its name holds. Where the
// console shows such a text it is converted for the console (Utf8ToCp437).
#pragma once

#include <string>
#include <string_view>

namespace tb {

// The value of a host variable, as stored; empty when unset.
std::string GetEnv(std::string_view name);

// The value of a variable of the program's environment, looked up by its name in capitals,
// as the host holds it. Empty when unset; an empty value is the same.
std::string GetDosEnv(std::string_view name);

// The separator of the entries of PATH on this host (":" on POSIX, ";" on Windows).
extern const char kPathListSeparator;

// The running executable's real path, as the host gives it; empty when the host cannot tell. A
// POSIX host without a call for it takes the path the program was started by (resolved along
// PATH where it names no folder) to its real path.
std::string ProgramPath();

}  // namespace tb
