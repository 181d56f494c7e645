// SPDX-License-Identifier: GPL-3.0-or-later
// One LASTCALL.BBS record (118 bytes, no header in the file): its fields, the test that decides
// whether the caller is listed, and the row made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/counted.h"
#include "base/run_data.h"

namespace tb {

inline constexpr std::size_t kLastCallRecordSize = 118;

struct LastCallRecord {
  std::uint8_t Line = 0;
  Counted<35> Name;
  Counted<25> City;
  std::uint16_t Baud = 0;
  std::int32_t Times = 0;
  Counted<5> LogOn;
  Counted<5> LogOff;
  // The board's attribute byte; bit 0 marks a caller hidden from the board's user lists.
  std::uint8_t Attribute = 0;
};

LastCallRecord DecodeLastCallRecord(std::span<const std::uint8_t, kLastCallRecordSize> record);

// ExcludeSysop 0 lists every caller, 1 every caller whose whole Name is not spelled exactly as
// SysopName, any other value none. A hidden caller is never listed.
bool IsListedCaller(const LastCallRecord& record, const RaConfig& config);

// The row of a listed caller: the record's fields as stored (the reports show them).
CallerEntry MakeCallerEntry(const LastCallRecord& record);

}  // namespace tb
