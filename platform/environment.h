// The program's environment and its own path.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// The value of a variable, by its name in capitals; empty when unset.
std::string GetEnv(std::string_view name);
// The separator of the entries of PATH on this host.
inline constexpr char kPathListSeparator = ':';
// The running executable's real path; empty when the host cannot tell.
std::string ProgramPath();

}  // namespace tb
