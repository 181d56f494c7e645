// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace tb {

// Repeats write until every byte is taken, returning 0 or the errno value; empty input returns 0
// without a call.
int WriteAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without progress, the loop might never end.
    if (n == 0) return ENOSPC;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace tb
