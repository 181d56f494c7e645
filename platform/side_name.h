// SPDX-License-Identifier: GPL-3.0-or-later
// The names a run gives the files beside a report while it replaces it: its temporary
// (NAME.pid.tmp) and the old file kept for an undo (NAME.pid.old), with "-N" after the process
// id when that name is taken. Shared by the hosts' report files, so that each host's runs know
// the debris of ended runs by name.
#pragma once

#include <string>
#include <string_view>

namespace tb {

inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr std::string_view kBackupSuffix = ".old";

// path + "." + process id + "-" attempt (when not 0) + suffix.
std::string SideName(const std::string& path, unsigned long process_id, int attempt,
                     std::string_view suffix);

// True for a name SideName makes for the file name (the name spelled in any case): the name,
// ".", digits, optionally "-" and digits, then ".tmp" or ".old".
bool IsSideNameOf(std::string_view entry, std::string_view name);

}  // namespace tb
