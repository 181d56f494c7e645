// SPDX-License-Identifier: GPL-3.0-or-later
// bench_folios: how the page cache holds each named file: of a sample of its pages (one in
// every 64), how many are cached, and how many of those are parts of large folios (compound
// pages, as /proc/kpageflags tells them). Needs root for the page frame numbers; without them it
// says so. The file is mapped and each sampled page read once (from the cache; a page not
// cached is left out of the sample, not read from the disk: mincore first).
//
//   bench_folios FILE...     prints, for each: FILE cached% large%
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
constexpr std::uint64_t kPfnMask = (std::uint64_t{1} << 55) - 1;
constexpr std::uint64_t kCompoundHead = std::uint64_t{1} << 15;
constexpr std::uint64_t kCompoundTail = std::uint64_t{1} << 16;
constexpr std::size_t kEvery = 64;

bool ReadWord(int fd, std::uint64_t index, std::uint64_t& word) {
  return ::pread(fd, &word, sizeof word, static_cast<off_t>(index * sizeof word)) ==
         static_cast<ssize_t>(sizeof word);
}

double Percent(std::size_t part, std::size_t whole) {
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main(int argc, char** argv) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const int pagemap = ::open("/proc/self/pagemap", O_RDONLY);
  const int flags = ::open("/proc/kpageflags", O_RDONLY);
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
      std::perror(argv[i]);
      status = 1;
      continue;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
      std::perror(argv[i]);
      status = 1;
      ::close(fd);
      continue;
    }
    const std::size_t pages = (size + static_cast<std::size_t>(page) - 1) / page;
    std::vector<unsigned char> in_core(pages);
    ::mincore(map, size, in_core.data());
    std::size_t sampled = 0;
    std::size_t cached = 0;
    std::size_t large = 0;
    std::size_t known = 0;
    const auto* bytes = static_cast<const volatile unsigned char*>(map);
    for (std::size_t p = 0; p < pages; p += kEvery) {
      ++sampled;
      if ((in_core[p] & 1) == 0) continue;
      ++cached;
      (void)bytes[p * static_cast<std::size_t>(page)];
      const auto virtual_page = reinterpret_cast<std::uintptr_t>(map) / page + p;
      std::uint64_t entry = 0;
      std::uint64_t page_flags = 0;
      if (pagemap < 0 || flags < 0 || !ReadWord(pagemap, virtual_page, entry) ||
          (entry & kPresent) == 0 || (entry & kPfnMask) == 0 ||
          !ReadWord(flags, entry & kPfnMask, page_flags))
        continue;
      ++known;
      if ((page_flags & (kCompoundHead | kCompoundTail)) != 0) ++large;
    }
    if (known == 0)
      std::printf("%s %.0f%% cached, folios unknown (no page frame numbers: not root?)\n", argv[i],
                  Percent(cached, sampled));
    else
      std::printf("%s %.0f%% cached, %.0f%% of the cached pages in large folios\n", argv[i],
                  Percent(cached, sampled), Percent(large, known));
    ::munmap(map, size);
    ::close(fd);
  }
  return status;
}
