// SPDX-License-Identifier: GPL-3.0-or-later
// binkd's INBOUND.HIS and OUTBOUND.HIS (TALLYBOX_HISTORY=binkd) through the real read path:
// the input, cut to whole 116-byte records (a partial last record is run-time error 100, an
// end of the run), is written as both files, in a zone whose clocks change (Europe/Berlin),
// and today is the local date of the first record's TimeStart, so that the fuzzer reaches the
// listing of today's calls easily. Which records are today's, their times and their sums are
// worked out here from the bytes and the C library's own local time, and must match what the
// reader made.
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

bool LocalOf(std::uint32_t seconds, std::tm& local) {
  const auto instant = static_cast<std::time_t>(seconds);
  return localtime_r(&instant, &local) != nullptr;
}

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

// The local date of the first record's TimeStart, or a fixed day for an empty file.
tb::DosDate LocalDateOfFirstCall(std::span<const std::uint8_t> file) {
  std::tm first{};
  if (file.size() < kRecord || !LocalOf(U32(file, 24), first)) return {1994, 6, 1};
  return {static_cast<std::uint16_t>(first.tm_year + 1900),
          static_cast<std::uint16_t>(first.tm_mon + 1), static_cast<std::uint16_t>(first.tm_mday)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tb;
  using namespace tb::fuzz;
  const auto file = WriteBothHistoryFiles(std::span(data, size), kRecord);
  const DosDate today = LocalDateOfFirstCall(file);
  // Whole records only: the partial record's end of the run is fuzz_history's to check.
  testing::TestRun run;
  const MailCalls mail = ReadMailCalls(run, ScratchDir() + "/", "Inbound.His", "Outbound.His",
                                       today, false, {}, {}, {}, HistoryLayout::kBinkd);

  std::vector<std::string> times;
  std::int64_t received = 0, sent = 0, cost = 0;
  for (std::size_t i = 0; i < file.size() / kRecord; ++i) {
    const auto record = file.subspan(i * kRecord, kRecord);
    std::tm local{};
    if (!LocalOf(U32(record, 24), local) || local.tm_year + 1900 != today.year ||
        local.tm_mon + 1 != today.month || local.tm_mday != today.day)
      continue;
    times.push_back(TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min));
    received += U32(record, 104);
    sent += U32(record, 108);
    cost += U32(record, 112);
  }
  CheckMailCalls(mail, times.size(), received, sent, cost);
  for (const MailCallList* list : {&mail.InboundCalls, &mail.OutboundCalls})
    for (std::size_t i = 0; i < list->size(); ++i)
      Check(MailColumnsOf((*list)[i], false).time.view() == times[i],
            "Time: the local time of TimeStart, in file order");
  return 0;
}
