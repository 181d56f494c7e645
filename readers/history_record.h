// SPDX-License-Identifier: GPL-3.0-or-later
// One record of a mailer history file (INBOUND.HIS, OUTBOUND.HIS: 102 bytes each, the first
// record of a file being the mailer's own header record): its date test, its fields, and the
// row made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "base/run_data.h"
#include "platform/system.h"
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

struct HistoryRecord {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;
  std::uint16_t Point = 0;
  std::string SystemName;  // at most the mailer's own capacity: 30 characters (binkd: 31)
  // Wide enough for both layouts: signed 32-bit amounts and a 16-bit cost in FrontDoor's,
  // unsigned 32-bit ones in binkd's.
  std::int64_t Received = 0;
  std::int64_t Sent = 0;
  std::uint32_t Cost = 0;
};

HistoryRecord DecodeHistoryRecord(HistoryBytes record);

// The row of a mail call: the record's fields as decoded.
MailCallEntry MakeMailCallEntry(const HistoryRecord& record);

}  // namespace tb
