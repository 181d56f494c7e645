// SPDX-License-Identifier: GPL-3.0-or-later
// INBOUND.HIS and OUTBOUND.HIS through the real read path: the input is written as both files,
// and today is the date of the second record, so that the fuzzer reaches the listing of today's
// calls easily. A file that holds the header record and ends inside a later record must end
// the run with run-time error 100 at the read of INBOUND.HIS, which is read first; otherwise
// the records of today after the header record, and their sums, are counted here from the
// bytes on their own and must match what the reader made.
#include <cstddef>
#include <cstdint>
#include <span>

#include "readers/history_reader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_run.h"

namespace {
constexpr std::size_t kRecord = 102;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tb;
  using namespace tb::fuzz;
  const std::span<const std::uint8_t> file(data, size);
  WriteScratchFile("INBOUND.HIS", file);
  WriteScratchFile("OUTBOUND.HIS", file);
  // Shorter than the header record: no calls, no error.
  const bool partial = size > kRecord && size % kRecord != 0;

  const std::size_t records = file.size() / kRecord;
  DosDate today{1994, 6, 1};
  if (records >= 2) today = {Le16(file, kRecord), Le16(file, kRecord + 2), Le16(file, kRecord + 4)};

  testing::TestRun run;
  MailCalls mail;
  try {
    mail = ReadMailCalls(run, ScratchDir() + "/", "Inbound.His", "Outbound.His", today, false);
  } catch (const testing::RunEnded& end) {
    Check(end == testing::RunEnded::IoError(100, Place::kInboundRead),
          "the only end of ReadMailCalls here is error 100 at the INBOUND.HIS read");
    Check(partial, "error 100 only for a file that ends inside a record after the header");
    Check(run.marks == 1, "one progress mark before the inbound file");
    return 0;
  }
  Check(!partial, "a file that ends inside a record after the header ends the run");
  Check(run.marks == 2, "a progress mark before each file");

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
