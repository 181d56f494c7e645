// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/history_record.h"

#include "readers/record_bytes.h"

namespace tb {
namespace {

// Turns the fixed byte layout of a FrontDoor record into a call row. FrontDoorDay holds one date
// key and uses it twice: NextCandidate scans a block for matching records, and Decode tests a
// single record again before DecodeHistoryRecord reads its fields at these offsets. The key is
// never changed after construction, so threads can share one day object.
constexpr std::size_t kYearOffset = 0;
constexpr std::size_t kMonthOffset = 2;
constexpr std::size_t kDayOffset = 4;
constexpr std::size_t kHourOffset = 6;
constexpr std::size_t kMinuteOffset = 8;
constexpr std::size_t kZoneOffset = 12;
constexpr std::size_t kNetOffset = 14;
constexpr std::size_t kNodeOffset = 16;
constexpr std::size_t kPointOffset = 18;
constexpr std::size_t kSystemNameOffset = 20;
constexpr std::size_t kSystemNameRoom = 30;
constexpr std::size_t kReceivedOffset = 92;
// Received comes before Sent in the record, each four bytes; the two-byte Cost at 100 then ends it
// at 102.
constexpr std::size_t kSentOffset = 96;
constexpr std::size_t kCostOffset = 100;

class FrontDoorDay final : public LayoutDay {
 public:
  // For 5 March 2024 the key's six bytes are E8 07 03 00 05 00.
  explicit FrontDoorDay(DosDate today) : date_key_(DateKeyOf(today)) {}

  std::size_t NextCandidate(std::span<const std::uint8_t> records,
                            std::size_t from) const override {
    return NextDatedOn(records, from, date_key_);
  }
  bool Decode(std::span<const std::uint8_t> record, HistoryRecord& call) const override {
    // The mailer may have rewritten the record since the scan, so a candidate can fail here;
    // `call` is then left untouched. The record must hold at least 102 bytes.
    if (!IsDatedOn(record.data(), date_key_)) return false;
    call = DecodeHistoryRecord(record.first<kHistoryRecordSize>());
    return true;
  }

 private:
  DateKey date_key_;
};

}  // namespace

// The date words compare directly with `today`, so neither the format nor a local time is needed.
std::unique_ptr<const LayoutDay> FrontDoorDayOf(DosDate today, const HistoryFormat&, LocalTimeFn) {
  return std::make_unique<FrontDoorDay>(today);
}

HistoryRecord DecodeHistoryRecord(HistoryBytes record) {
  HistoryRecord r;
  r.Year = U16At(record, kYearOffset);
  r.Month = U16At(record, kMonthOffset);
  r.Day = U16At(record, kDayOffset);
  r.Hour = U16At(record, kHourOffset);
  r.Minute = U16At(record, kMinuteOffset);
  r.Zone = U16At(record, kZoneOffset);
  r.Net = U16At(record, kNetOffset);
  r.Node = U16At(record, kNodeOffset);
  r.Point = U16At(record, kPointOffset);
  r.SystemName = Counted<31>(CountedViewAt(record, kSystemNameOffset, kSystemNameRoom));
  r.Received = I32At(record, kReceivedOffset);
  r.Sent = I32At(record, kSentOffset);
  r.Cost = U16At(record, kCostOffset);
  return r;
}

}  // namespace tb
