// SPDX-License-Identifier: GPL-3.0-or-later
// INBOUND.HIS and OUTBOUND.HIS through the real read path: the input, cut to whole 102-byte
// records (a partial last record is run-time error 100, an end of the run), is written as
// both files, and today is the date of the second record, so that the fuzzer reaches the
// listing of today's calls easily. The records of today after the header record, and their
// sums, are counted here from the bytes on their own and must match what the reader made.
#include <cstddef>
#include <cstdint>
#include <span>

#include "readers/history_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {
constexpr std::size_t kRecord = 102;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tb;
  using namespace tb::fuzz;
  const std::span<const std::uint8_t> file = WriteBothHistoryFiles(std::span(data, size), kRecord);

  const std::size_t records = file.size() / kRecord;
  DosDate today{1994, 6, 1};
  if (records >= 2) today = {Le16(file, kRecord), Le16(file, kRecord + 2), Le16(file, kRecord + 4)};

  const MailCalls mail = ReadMailCalls(SilentConsole(), ScratchDir() + "/", "Inbound.His",
                                       "Outbound.His", today, false);

  std::size_t listed = 0;
  std::int64_t received = 0, sent = 0, cost = 0;
  for (std::size_t i = 1; i < records; ++i) {
    const auto record = file.subspan(i * kRecord, kRecord);
    if (Le16(record, 0) != today.year || Le16(record, 2) != today.month ||
        Le16(record, 4) != today.day)
      continue;
    ++listed;
    received += Le32(record, 92);
    sent += Le32(record, 96);
    cost += Le16(record, 100);
  }
  CheckMailCalls(mail, listed, received, sent, cost);
  return 0;
}
