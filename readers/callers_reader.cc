// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/callers_reader.h"

#include "base/fatal_code.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "readers/caller_record.h"
#include "readers/input_open.h"

namespace tb {
namespace {

constexpr std::string_view kLastCallName = "Lastcall.Bbs";

}  // namespace

CallerList ReadCallers(RunEvents& run, const RaConfig& config, bool share_loaded,
                       const OpenHooks& hooks) {
  run.ProgressMark();
  CallerList callers;

  // The separator always goes in, whatever LastCallDir ends with.
  const std::string path =
      BoardPathText(config.LastCallDir) + kPathSeparator + std::string(kLastCallName);
  if (!FileExists(path)) return callers;  // no file: nobody called today

  InputFile file = OpenWithRetries(path, share_loaded, kInputOpenPauseMs, hooks);
  if (!file.is_open()) run.Fatal(fatal::kInputHeld, FailureDetail::At(path, file.open_error()));

  RecordReader reader(file, kLastCallRecordSize);
  for (auto bytes = reader.Next(); !bytes.empty(); bytes = reader.Next()) {
    const LastCallRecord record = DecodeLastCallRecord(bytes.first<kLastCallRecordSize>());
    if (IsListedCaller(record, config)) callers.push_back(MakeCallerEntry(record));
  }
  if (reader.error() != 0)
    run.IoError(reader.error(), Place::kCallersRead, FailureDetail::At(path));
  if (const int close_error = file.Close(); close_error != 0)
    run.IoError(close_error, Place::kCallersClose, FailureDetail::At(path));
  return callers;
}

}  // namespace tb
