// SPDX-License-Identifier: GPL-3.0-or-later
// A long history file read on several threads at once: how its records are split into parts,
// one for each thread, and the threads that read them. A file is scanned at the speed one core
// can bring its bytes from memory, so a file of hundreds of megabytes is read faster in parts
// where the machine has cores to spare; a short file stays one part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/input_file.h"

namespace tb {

// How many threads may read one history file, and the least a part must hold to be worth one.
struct HistoryThreads {
  unsigned per_file = 0;  // 0: as many as the CPUs allow (ThreadsPerHistoryFile), which
                          // ReadMailCalls works out before the files are split
  std::uint64_t min_part_bytes = 8 * 1024 * 1024;
  unsigned cpus = 0;  // the CPUs the run may use; 0: those the host gives it (UsableCpus)
};

// Threads for each of the two history files, which are read at once, where the run may use
// `cpus` CPUs: two (four in all) where it may use two or more, one on one CPU. The readers wait
// on memory more than they compute, so two CPUs still read faster with four of them.
unsigned ThreadsPerHistoryFile(unsigned cpus);

// The records from `first` (a record boundary) up to `size` (the file's size as taken at the
// first read) in at most `threads.per_file` parts of at least `min_part_bytes` each, in file
// order. Every part but the first starts at the first record boundary at or after a multiple
// of RecordReader::kPartAlignBytes; the last part ends at `size`. Always at least one part.
std::vector<RecordReader::Part> SplitRecords(std::uint64_t first, std::uint64_t size,
                                             std::size_t record_size,
                                             const HistoryThreads& threads);

// The parts in which the records from `first` up to `size` are read: SplitRecords', while the
// page cache holds the start of every part but the first, else one part, read in file order
// (a file read from the disk is read fastest in order).
std::vector<RecordReader::Part> PartsToRead(const InputFile& file, std::uint64_t first,
                                            std::uint64_t size, std::size_t record_size,
                                            const HistoryThreads& threads);

}  // namespace tb
