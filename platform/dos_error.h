// SPDX-License-Identifier: GPL-3.0-or-later
// DOS error numbers for host failures: the numbers a sysop sees in "Runtime error NNN".
#pragma once

#include <string>

namespace tb {

enum class IoKind { kRead, kWrite, kOther };

// Maps an errno value to the DOS error number of the failed operation.
int DosErrorFromErrno(int error, IoKind kind = IoKind::kOther);
// The host's own text for an errno value ("Permission denied").
std::string HostErrorText(int error);

inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kErrorReadFault = 30;
inline constexpr int kErrorShortRead = 100;
inline constexpr int kErrorDiskFull = 101;
inline constexpr int kErrorFileNotOpen = 103;
inline constexpr int kErrorOutOfMemory = 203;

}  // namespace tb
