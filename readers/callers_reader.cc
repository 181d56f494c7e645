// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/callers_reader.h"

#include <span>
#include <vector>

#include "platform/file_system.h"
#include "platform/path_text.h"
#include "readers/caller_record.h"
#include "readers/input_open.h"

namespace tb {
namespace {

constexpr std::string_view kLastCallName = "Lastcall.Bbs";

// The listed callers of the file at `path` into `callers`, up to the first failure.
Status ReadListedCallers(const std::string& path, const RaConfig& config, bool share_loaded,
                         const OpenHooks& hooks, CallerList& callers) {
  InputOpening opening = OpenInput(path, share_loaded, kInputOpenPauseMs, Absence::kNoFile, hooks);
  if (opening.outcome == InputOpening::Outcome::kNoFile) return {};  // nobody called today
  if (Status opened = OpeningStatus(opening, path, Place::kCallersRead, Place::kCallersLookup);
      !opened.ok())
    return opened;
  InputFile& file = opening.file;

  // Read as the file was at the first read (RemoteAccess appends a caller in two writes: a last
  // record it is still writing is waited for), each record kept as one version of itself.
  RecordReader reader(file, kLastCallRecordSize, RecordReader::kBlockBytes,
                      RecordReader::Mode::kSnapshot);
  std::vector<const std::uint8_t*> starts;
  std::vector<std::uint8_t> copies;
  for (auto block = reader.NextRecords(); !block.empty(); block = reader.NextRecords()) {
    const std::size_t count = block.size() / kLastCallRecordSize;
    starts.resize(count);
    for (std::size_t i = 0; i < count; ++i) starts[i] = block.data() + i * kLastCallRecordSize;
    copies.resize(block.size());
    const std::size_t copied = reader.CopyOut(starts, kLastCallRecordSize, copies.data());
    for (std::size_t k = 0; k < copied; ++k) {
      const std::span<const std::uint8_t, kLastCallRecordSize> bytes(
          copies.data() + k * kLastCallRecordSize, kLastCallRecordSize);
      const LastCallRecord record = DecodeLastCallRecord(bytes);
      if (IsListedCaller(record, config)) callers.push_back(MakeCallerEntry(record));
    }
    if (copied < count) break;
  }
  if (!reader.status().ok()) return FailedAt(reader.status(), Place::kCallersRead, path);
  if (const HostStatus closed = file.Close(); !closed.ok())
    return FailedAt(closed, Place::kCallersClose, path);
  return {};
}

}  // namespace

CallerList ReadCallers(RunEvents& run, const RaConfig& config, bool share_loaded,
                       const OpenHooks& hooks) {
  run.ProgressMark();
  CallerList callers;
  const std::string path = FileInDirectory(BoardPathText(config.LastCallDir), kLastCallName);
  if (Status read = ReadListedCallers(path, config, share_loaded, hooks, callers); !read.ok())
    run.End(read);
  return callers;
}

}  // namespace tb
