// SPDX-License-Identifier: GPL-3.0-or-later
// binkd's INBOUND.HIS and OUTBOUND.HIS (TALLYBOX_HISTORY=binkd) through the real read path:
// the input, cut to whole 116-byte records (a partial last record is run-time error 100, an
// end of the run), is written as both files, in a zone whose clocks change (Europe/Berlin), and
// read twice: on binkd's wall clock (tzoff left out) and with a tzoff taken from the first
// record's Domain byte. Today is the date of the first record's TimeStart, so that the fuzzer
// reaches the listing of today's calls easily. Which records are today's, their times and their
// sums are worked out here from the bytes and the C library's own calendar and local time, and
// must match what the reader made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "readers/history_reader.h"
#include "report/row_columns.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_run.h"

namespace {

constexpr std::size_t kRecord = 116;

std::uint32_t U32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(tb::fuzz::Le32(bytes, offset));
}

// The date and time of a record's start: TimeStart's own calendar fields on the wall clock,
// else the local time of TimeStart less the offset.
bool StartOf(std::uint32_t time_start, const tb::BinkdTimes& times, std::tm& start) {
  const auto instant = static_cast<std::time_t>(static_cast<std::int64_t>(time_start) -
                                                (times.wall_clock ? 0 : times.offset));
  return (times.wall_clock ? gmtime_r(&instant, &start) : localtime_r(&instant, &start)) != nullptr;
}

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

// The date of the first record's start, or a fixed day for an empty file.
tb::DosDate DateOfFirstCall(std::span<const std::uint8_t> file, const tb::BinkdTimes& times) {
  std::tm first{};
  if (file.size() < kRecord || !StartOf(U32(file, 24), times, first)) return {1994, 6, 1};
  return {static_cast<std::uint16_t>(first.tm_year + 1900),
          static_cast<std::uint16_t>(first.tm_mon + 1), static_cast<std::uint16_t>(first.tm_mday)};
}

void CheckReading(std::span<const std::uint8_t> file, const tb::BinkdTimes& times) {
  using namespace tb;
  using namespace tb::fuzz;
  const DosDate today = DateOfFirstCall(file, times);
  // Whole records only: the partial record's end of the run is fuzz_history's to check.
  testing::TestRun run;
  const MailCalls mail = ReadMailCalls(run, ScratchDir() + "/", "Inbound.His", "Outbound.His",
                                       today, false, {}, {}, {}, {kBinkdLayout, times});

  std::vector<std::string> start_times;
  std::int64_t received = 0, sent = 0, cost = 0;
  for (std::size_t i = 0; i < file.size() / kRecord; ++i) {
    const auto record = file.subspan(i * kRecord, kRecord);
    std::tm start{};
    if (!StartOf(U32(record, 24), times, start) || start.tm_year + 1900 != today.year ||
        start.tm_mon + 1 != today.month || start.tm_mday != today.day)
      continue;
    start_times.push_back(TwoDigits(start.tm_hour) + ":" + TwoDigits(start.tm_min));
    received += U32(record, 104);
    sent += U32(record, 108);
    cost += U32(record, 112);
  }
  CheckMailCalls(mail, start_times.size(), received, sent, cost);
  for (const MailCallList* list : {&mail.InboundCalls, &mail.OutboundCalls})
    for (std::size_t i = 0; i < list->size(); ++i)
      Check(MailColumnsOf((*list)[i], false).time.view() == start_times[i],
            "Time: the time of TimeStart, in file order");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tb;
  const auto file = fuzz::WriteBothHistoryFiles(std::span(data, size), kRecord);
  CheckReading(file, BinkdTimes::WallClock());
  // A tzoff from -12 h to +12 h in steps of 5 minutes and 40 seconds, -1 (tzoff left out) too.
  const int step = file.size() >= kRecord ? file[8] : 0;
  CheckReading(file, BinkdTimes::Tzoff(step == 255 ? -1 : (step - 127) * 340));
  return 0;
}
