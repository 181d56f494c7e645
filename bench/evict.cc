// SPDX-License-Identifier: GPL-3.0-or-later
// bench_evict: drops the named files' pages from the page cache (posix_fadvise DONTNEED), so
// that the next command reads them from the disk; the rest of the system's cache stays.
//
//   bench_evict FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY);
    if (fd < 0 || fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
      std::perror(argv[i]);
      status = 1;
    }
    if (fd >= 0) close(fd);
  }
  return status;
}
