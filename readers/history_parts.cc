// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/history_parts.h"

#include <algorithm>

namespace tb {

// Decides how a long history file is divided among reader threads. SplitRecords works out byte
// ranges from sizes alone; PartsToRead then keeps that split or drops it for one range, depending
// on what the page cache holds. Ranges come out in file order without gaps, so their results can
// be joined in sequence.
unsigned ThreadsPerHistoryFile(unsigned cpus) {
  return cpus >= 2 ? 2 : 1;
}

std::vector<RecordReader::Part> SplitRecords(std::uint64_t first, std::uint64_t size,
                                             std::size_t record_size,
                                             const HistoryThreads& threads) {
  const unsigned most = threads.per_file;
  const std::uint64_t bytes = size > first ? size - first : 0;
  // A per_file of 0 still gives one part, and a min_part_bytes of 0 doesn't divide by zero. 20 MiB
  // with an 8 MiB minimum gives 2, if per_file allows it.
  const std::uint64_t count = std::clamp<std::uint64_t>(
      bytes / std::max<std::uint64_t>(threads.min_part_bytes, 1), 1, std::max(most, 1u));
  std::vector<RecordReader::Part> parts;
  std::uint64_t start = first;
  for (std::uint64_t k = 1; k < count; ++k) {
    const std::uint64_t mark =
        (first + bytes / count * k) / RecordReader::kPartAlignBytes * RecordReader::kPartAlignBytes;
    // Rounds up to a whole record counted from offset 0: with 102-byte records, a mark at 4096
    // gives 4182.
    const std::uint64_t boundary = (mark + record_size - 1) / record_size * record_size;
    // A skipped boundary leaves its bytes to the neighbouring part, so no part is empty or lacks a
    // whole record.
    if (boundary <= start || boundary + record_size > size) continue;
    parts.push_back({start, boundary});
    start = boundary;
  }
  parts.push_back({start, size});
  return parts;
}

std::vector<RecordReader::Part> PartsToRead(const InputFile& file, std::uint64_t first,
                                            std::uint64_t size, std::size_t record_size,
                                            const HistoryThreads& threads) {
  constexpr std::size_t kLookedAt = 64 * 1024;
  std::vector<RecordReader::Part> parts = SplitRecords(first, size, record_size, threads);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::uint64_t at =
        parts[i].start / RecordReader::kPartAlignBytes * RecordReader::kPartAlignBytes;
    if (!file.Cached(at, static_cast<std::size_t>(std::min<std::uint64_t>(kLookedAt, size - at))))
      return {{first, size}};
  }
  return parts;
}

}  // namespace tb
