// SPDX-License-Identifier: GPL-3.0-or-later
// One record of a mailer history file (INBOUND.HIS, OUTBOUND.HIS: 102 bytes each, the first
// record of a file being the mailer's own header record): its date test and its fields, which
// are the row of the call; and the layout of these files, FrontDoor's (kFrontDoorLayout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "base/run_data.h"
#include "platform/system.h"
#include "readers/history_layout.h"
#include "readers/record_scan.h"

namespace tb {

inline constexpr std::size_t kHistoryRecordSize = 102;

using HistoryBytes = std::span<const std::uint8_t, kHistoryRecordSize>;

// The Year, Month and Day words of a day as a record stores them (little-endian, at offsets 0,
// 2 and 4): the six bytes that every record of that day begins with, held as the first eight
// bytes of a record would be, with a mask for the six.
struct DateKey {
  std::uint64_t bytes = 0;
  std::uint64_t mask = 0;
};

inline DateKey DateKeyOf(DosDate date) {
  const std::uint8_t bytes[8] = {static_cast<std::uint8_t>(date.year & 0xFF),
                                 static_cast<std::uint8_t>(date.year >> 8),
                                 static_cast<std::uint8_t>(date.month & 0xFF),
                                 static_cast<std::uint8_t>(date.month >> 8),
                                 static_cast<std::uint8_t>(date.day & 0xFF),
                                 static_cast<std::uint8_t>(date.day >> 8),
                                 0,
                                 0};
  const std::uint8_t mask[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  DateKey key;
  std::memcpy(&key.bytes, bytes, sizeof bytes);
  std::memcpy(&key.mask, mask, sizeof mask);
  return key;
}

// True when the record's Year, Month and Day words all equal the day's; reads nothing but the
// record's first eight bytes. Inline and branch-light, since it runs for every record of a
// history file.
inline bool IsDatedOn(const std::uint8_t* record, const DateKey& day) {
  std::uint64_t head;
  std::memcpy(&head, record, sizeof head);
  return ((head ^ day.bytes) & day.mask) == 0;
}
inline bool IsDatedOn(HistoryBytes record, DosDate date) {
  return IsDatedOn(record.data(), DateKeyOf(date));
}

// The index of the first record at or after `from` in a run of whole records that is dated on
// the day, or the number of records when none is. Today's records are few among many, so four
// records are tested at a time, with one branch for the four. The records may be changing
// in the file under the scan (the mailer writes it): the scan never leaves the run, and what it
// finds is a candidate, to be copied out and tested again.
inline std::size_t NextDatedOn(std::span<const std::uint8_t> records, std::size_t from,
                               const DateKey& day) {
  return NextRecordWhere<kHistoryRecordSize>(
      records, from, [&](const std::uint8_t* record) { return IsDatedOn(record, day); });
}

// A record as decoded is the row of its mail call (base/run_data.h): its fields as stored.
using HistoryRecord = MailCallEntry;

HistoryRecord DecodeHistoryRecord(HistoryBytes record);

// FrontDoor's layout: the day's date key, the scan of NextDatedOn, the date tested again on the
// copy, and DecodeHistoryRecord.
std::unique_ptr<const LayoutDay> FrontDoorDayOf(DosDate today, const HistoryFormat& format,
                                                LocalTimeFn local_time);

inline constexpr HistoryLayout kFrontDoorLayout{"frontdoor",        "",
                                                "Inbound.His",      "Outbound.His",
                                                kHistoryRecordSize, HeaderRecord::kFirst,
                                                Tzoff::kIgnored,    FrontDoorDayOf};

}  // namespace tb
