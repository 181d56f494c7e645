// SPDX-License-Identifier: GPL-3.0-or-later
// The names a run gives the files beside a report while it replaces it: its temporary
// (NAME.<token>.tmp) and the old file kept for an undo (NAME.<token>.old). The token is 16
// hexadecimal digits of a random number drawn for each name, so that no one can know a name
// before the run makes it. Shared by the hosts' report files, so that each host's runs know the
// debris of ended runs by name, also the NAME.<pid>[-N].tmp and .old of earlier versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr std::string_view kBackupSuffix = ".old";

// path + "." + the token in 16 lowercase hexadecimal digits + suffix.
std::string SideName(const std::string& path, std::uint64_t token, std::string_view suffix);

// True for a side name of the file name (the name spelled in any case): the name, ".", then
// 16 hexadecimal digits (in any case), or digits with optionally "-" and digits (the names of
// earlier versions), then ".tmp" or ".old".
bool IsSideNameOf(std::string_view entry, std::string_view name);

}  // namespace tb
