// SPDX-License-Identifier: GPL-3.0-or-later
// The scan of a run of fixed-size records for the few that a cheap test picks out, as the
// history readers use it over long files: four records tested per branch, never a record past
// the run, whatever the bytes hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tb {

// The index of the first record at or after `from` in a run of whole records of `kSize` bytes
// for which `test(record start)` is true, or the number of records when there is none.
template <std::size_t kSize, typename Test>
inline std::size_t NextRecordWhere(std::span<const std::uint8_t> records, std::size_t from,
                                   Test test) {
  const std::size_t count = records.size() / kSize;
  const std::uint8_t* base = records.data();
  auto at = [&](std::size_t i) { return base + i * kSize; };
  std::size_t i = from;
  for (; i + 4 <= count; i += 4) {
    const int any =
        int{test(at(i))} | int{test(at(i + 1))} | int{test(at(i + 2))} | int{test(at(i + 3))};
    if (any)
      for (std::size_t k = i; k < i + 4; ++k)
        if (test(at(k))) return k;
  }
  for (; i < count; ++i)
    if (test(at(i))) return i;
  return count;
}

}  // namespace tb
