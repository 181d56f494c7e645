// One record of a mailer history file (INBOUND.HIS, OUTBOUND.HIS: 102 bytes each, the first
// record of a file being the mailer's own header record): its date test, its fields, and the
// ready-to-print row made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/system.h"
#include "readers/run_data.h"

namespace tb {

inline constexpr std::size_t kHistoryRecordSize = 102;

using HistoryBytes = std::span<const std::uint8_t, kHistoryRecordSize>;

// True when the record's Year, Month and Day words all equal the date; reads nothing else.
bool IsDatedOn(HistoryBytes record, DosDate date);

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
  std::string SystemName;  // at most 30 characters, the mailer's own capacity
  std::int32_t Received = 0;
  std::int32_t Sent = 0;
  std::uint16_t Cost = 0;
};

HistoryRecord DecodeHistoryRecord(HistoryBytes record);

// The row of a mail call; Cost is filled for outbound calls only.
MailCallEntry MakeMailCallEntry(const HistoryRecord& record, bool outbound);

}  // namespace tb
