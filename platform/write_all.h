// SPDX-License-Identifier: GPL-3.0-or-later
// The one loop that hands a whole text to a host descriptor, for every writer of the platform
// layer (the console device, the report files, standard output, the restore text written by a
// signal handler).
#pragma once

#include <string_view>

namespace tb {

// Writes every byte to fd. A write interrupted by a signal is tried again and a short write
// goes on with the rest; a write that takes no byte at all counts as a full device (ENOSPC),
// so the loop always ends. Returns 0, or the errno of the write that failed. Async-signal-safe.
int WriteAll(int fd, std::string_view bytes);

}  // namespace tb
