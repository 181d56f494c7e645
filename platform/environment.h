// SPDX-License-Identifier: GPL-3.0-or-later
// The program's environment and its own path.
//  - GetEnv: a host variable as the host holds it, for the platform layer's own settings
//    (TERM, HOME, TERMINFO).
//  - GetDosEnv and ProgramPath: texts the program itself works with (RA, TALLYSYS, PATH and
//    its own path), in code page 437 like every text of the program, so that a path holding
//    non-ASCII characters reaches the same host file again through ResolveHostPath.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// The value of a host variable, as stored; empty when unset.
std::string GetEnv(std::string_view name);

// The value of a variable of the program's environment, looked up by its name in capitals,
// converted from the host's UTF-8 to code page 437 (a character that has no CP437 byte, or
// a byte that is not UTF-8, becomes "?"). Empty when unset; an empty value is the same.
std::string GetDosEnv(std::string_view name);

// The separator of the entries of PATH on this host.
inline constexpr char kPathListSeparator = ':';

// The running executable's real path as a CP437 text (converted like GetDosEnv); empty when
// the host cannot tell.
std::string ProgramPath();

}  // namespace tb
