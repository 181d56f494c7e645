// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/config_reader.h"

#include <array>
#include <string>
#include <utility>

#include "base/fatal_code.h"
#include "readers/input_open.h"
#include "readers/record_bytes.h"

namespace tb {
namespace {

// The five fields of the record that the program uses; the rest belongs to RemoteAccess.
constexpr std::size_t kDisplayDirOffset = 812;
constexpr std::size_t kLastCallDirOffset = 1056;
constexpr std::size_t kBbsNameOffset = 1258;
constexpr std::size_t kSysopNameOffset = 1374;
constexpr std::size_t kExcludeSysopOffset = 1490;
// A length byte is used as stored; only the end of the record bounds it.
constexpr std::size_t kNoRoomLimit = kConfigRecordSize;

constexpr std::string_view kConfigName = "CONFIG.RA";

// The file's first record into `record`.
Status ReadFirstRecord(const std::string& path, bool share_loaded, const OpenHooks& hooks,
                       std::array<std::uint8_t, kConfigRecordSize>& record) {
  InputFile file = OpenWithRetries(path, share_loaded, kConfigOpenPauseMs, hooks);
  if (!file.is_open()) {
    // Held, unreadable, no regular file or gone: 244; a look that fails is its own error.
    if (const FileLookup seen = hooks.look(path); !seen.status.ok()) {
      FailureDetail detail = FailureDetail::At(path);
      detail.reason = seen.status.reason();
      return Status::IoError(seen.status.dos_error(), Place::kConfigLookup, std::move(detail));
    }
    return Status::Fatal(fatal::kConfigUnreadable,
                         FailureDetail::At(path, file.open_status().dos_error()));
  }

  // Only the first record counts; a file shorter than one record cannot be read. RemoteAccess
  // rewrites the file by cutting it and writing it anew: a read that comes short is made again
  // from the start, kShortConfigLooks times, kShortConfigPauseMs apart.
  std::size_t got = 0;
  HostStatus read = file.Read(record, got);
  for (int look = 0; look < kShortConfigLooks && read.ok() && got < kConfigRecordSize; ++look) {
    hooks.pause(kShortConfigPauseMs);
    read = file.ReadAt(record, 0, got);
  }
  const bool whole = read.ok() && got == kConfigRecordSize;
  if (const HostStatus closed = file.Close(); !closed.ok())
    return FailedAt(closed, Place::kConfigClose, path);
  if (!whole) {
    FailureDetail detail = FailureDetail::At(path, read.dos_error());
    if (read.ok())
      detail.reason = "it holds " + std::to_string(got) + " bytes, less than one " +
                      std::to_string(kConfigRecordSize) + "-byte record";
    return Status::Fatal(fatal::kConfigUnreadable, std::move(detail));
  }
  return {};
}

}  // namespace

RaConfig DecodeConfig(std::span<const std::uint8_t, kConfigRecordSize> record) {
  RaConfig config;
  config.DisplayDir = CountedAt(record, kDisplayDirOffset, kNoRoomLimit);
  config.LastCallDir = CountedAt(record, kLastCallDirOffset, kNoRoomLimit);
  config.BbsName = CountedAt(record, kBbsNameOffset, kNoRoomLimit);
  config.SysopName = CountedAt(record, kSysopNameOffset, kNoRoomLimit);
  config.ExcludeSysop = U8At(record, kExcludeSysopOffset);
  return config;
}

RaConfig ReadConfig(RunEvents& run, std::string_view directory, bool share_loaded,
                    const OpenHooks& hooks) {
  const std::string path = std::string(directory) + std::string(kConfigName);
  std::array<std::uint8_t, kConfigRecordSize> record{};
  if (Status read = ReadFirstRecord(path, share_loaded, hooks, record); !read.ok()) run.End(read);
  return DecodeConfig(record);
}

}  // namespace tb
