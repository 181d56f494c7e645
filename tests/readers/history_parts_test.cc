// SPDX-License-Identifier: GPL-3.0-or-later
// A long history file read in parts on several threads at once: where the parts begin, and
// that what the run lists, or how it ends, is what one reader going through the file gives,
// also when the file is cut or cannot be read under a later part.
#include "readers/history_parts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "readers/history_reader.h"
#include "tests/readers/record_builders.h"
#include "tests/support/fault_mount.h"
#include "tests/support/run_binary.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/test_run.h"

namespace tb {
namespace {

using testing::CallFixture;
using testing::TempDir;
using testing::WriteFile;

constexpr DosDate kToday{1994, 5, 17};
constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(SplitRecords, PartsStartAtTheFirstRecordAtOrAfterA2MiBMark) {
  using Part = RecordReader::Part;
  struct Case {
    std::uint64_t size;
    HistoryThreads threads;
    std::vector<Part> parts;
  };
  const Case cases[] = {
      {10200000, {3, 2 * kMiB}, {{102, 2097222}, {2097222, 6291462}, {6291462, 10200000}}},
      {10200000, {2, 2 * kMiB}, {{102, 4194342}, {4194342, 10200000}}},
      // No part smaller than the least worth a thread.
      {10200000, {8, 4 * kMiB}, {{102, 4194342}, {4194342, 10200000}}},
      {1020000, {4, 2 * kMiB}, {{102, 1020000}}},
      {10200000, {1, 2 * kMiB}, {{102, 10200000}}},
      // Only the last part ends at the size taken, inside a record if that is where it ends.
      {10200050, {3, 2 * kMiB}, {{102, 2097222}, {2097222, 6291462}, {6291462, 10200050}}},
      {102, {4, 2 * kMiB}, {{102, 102}}},
      {0, {4, 2 * kMiB}, {{102, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.threads.per_file));
    const std::vector<Part> parts = SplitRecords(102, c.size, 102, c.threads);
    ASSERT_EQ(parts.size(), c.parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i].start, c.parts[i].start) << i;
      EXPECT_EQ(parts[i].end, c.parts[i].end) << i;
    }
  }
}

TEST(ThreadsPerHistoryFile, OneOnOneCpuElseTwo) {
  const struct {
    unsigned cpus;
    unsigned per_file;
  } cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 2}, {15, 2}, {64, 2}};
  for (const auto& c : cases) EXPECT_EQ(ThreadsPerHistoryFile(c.cpus), c.per_file) << c.cpus;
}

using testing::EndOf;
using testing::TestRun;

CallFixture CallOn(unsigned day, std::int32_t received, const std::string& system) {
  CallFixture c;
  c.year = 1994;
  c.month = 5;
  c.day = day;
  c.received = received;
  c.sent = 1;
  c.cost = 1;
  c.system = system;
  return c;
}

// 100 000 records (three parts of 2 MiB or more, split at records 20 561 and 61 681), of
// yesterday but for today's `named` records, each named by its number.
constexpr std::uint64_t kRecords = 100000;
// Readers of a machine with CPUs to spare; and of one with a single CPU, on which the calling
// thread reads both files in turn.
constexpr HistoryThreads kThreeParts{3, 2 * kMiB, 8};
constexpr HistoryThreads kOneReader{1, 2 * kMiB, 8};
constexpr HistoryThreads kOneCpu{0, 2 * kMiB, 1};

std::string LongHistory(const std::vector<std::uint64_t>& today) {
  std::vector<CallFixture> calls(kRecords, CallOn(16, 5, "Old"));
  for (const std::uint64_t n : today)
    calls[n] = CallOn(17, static_cast<std::int32_t>(n), std::to_string(n));
  std::string bytes;
  for (const auto& c : calls) bytes += testing::HistoryRecordBytes(c).str();
  return bytes;
}

std::string Names(const MailCallList& calls) {
  std::string names;
  for (const auto& e : calls) names += std::string(e.SystemName.view()) + ";";
  return names;
}

// Records on either side of each part boundary, and at the start and the end of the file.
const std::vector<std::uint64_t> kAtBoundaries = {1, 20560, 20561, 40000, 61680, 61681, 99999};

TEST(ReadMailCalls, AFileReadInPartsListsWhatOneReaderLists) {
  TempDir dir;
  WriteFile(dir / "INBOUND.HIS", LongHistory(kAtBoundaries));
  WriteFile(dir / "OUTBOUND.HIS", LongHistory({2, 61681}));
  const HistoryThreads configurations[] = {kOneReader, kThreeParts, kOneCpu};
  std::string listed[3];
  std::int64_t received[3] = {};
  for (int i = 0; i < 3; ++i) {
    const HistoryThreads& threads = configurations[i];
    SCOPED_TRACE(i);
    std::mutex mutex;
    std::set<std::thread::id> readers;
    std::set<std::uint64_t> candidates;
    TestRun out;
    const MailCalls mail = ReadMailCalls(
        out, dir.path() + "/", "Inbound.His", "Outbound.His", kToday, false, {},
        [&](std::uint64_t record) {
          const std::lock_guard lock(mutex);
          readers.insert(std::this_thread::get_id());
          candidates.insert(record);
        },
        threads);
    listed[i] = Names(mail.InboundCalls) + "|" + Names(mail.OutboundCalls);
    received[i] = mail.Totals.InboundReceived + mail.Totals.OutboundReceived;
    EXPECT_EQ(candidates,
              (std::set<std::uint64_t>{1, 2, 20560, 20561, 40000, 61680, 61681, 99999}));
    // One reader per file, or more (a thread may take up the id of one that has ended); on one
    // CPU only this thread.
    if (&threads == &configurations[2])
      EXPECT_EQ(readers, std::set<std::thread::id>{std::this_thread::get_id()});
    else if (threads.per_file == 1)
      EXPECT_EQ(readers.size(), 2u);
    else
      EXPECT_GT(readers.size(), 2u);
  }
  EXPECT_EQ(listed[0], "1;20560;20561;40000;61680;61681;99999;|2;61681;");
  EXPECT_EQ(listed[1], listed[0]);
  EXPECT_EQ(listed[2], listed[0]);
  EXPECT_EQ(received[0], 1 + 20560 + 20561 + 40000 + 61680 + 61681 + 99999 + 2 + 61681);
  EXPECT_EQ(received[1], received[0]);
  EXPECT_EQ(received[2], received[0]);
}

// The mailer cuts the file while a later part is being read, after that part's candidate: the
// file ends there for every part, as for one reader, also when a later part was read before.
TEST(ReadMailCalls, AFileCutUnderALaterPartEndsAsForOneReader) {
  constexpr std::uint64_t kCandidate = 40000;  // in the second part
  struct Case {
    const char* name;
    std::uint64_t cut_to;
    std::string end;
    std::string listed;
  };
  const Case cases[] = {
      {"after the candidate", (kCandidate + 1) * 102, "returned", "1;20561;40000;"},
      {"inside the record after it", (kCandidate + 1) * 102 + 60, "I/O error 100 at 0004:0010", ""},
  };
  for (const Case& c : cases) {
    for (const HistoryThreads& threads : {kOneReader, kThreeParts}) {
      SCOPED_TRACE(std::string(c.name) + (threads.per_file == 1 ? ", one reader" : ", in parts"));
      TempDir dir;
      WriteFile(dir / "INBOUND.HIS", LongHistory({1, 20561, kCandidate, 40001, 61681, 99999}));
      WriteFile(dir / "OUTBOUND.HIS", "");
      const std::string path = dir / "INBOUND.HIS";
      TestRun out;
      std::atomic<bool> last_read{false};
      MailCalls mail;
      EXPECT_EQ(EndOf([&] {
                  mail = ReadMailCalls(
                      out, dir.path() + "/", "Inbound.His", "Outbound.His", kToday, false, {},
                      [&](std::uint64_t record) {
                        // In parts, the last part has read its records of today by the time of
                        // the cut.
                        if (record == 99999) last_read = true;
                        if (record != kCandidate) return;
                        for (int wait = 0; threads.per_file > 1 && !last_read && wait < 2000;
                             ++wait)
                          ::usleep(1000);
                        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cut_to)), 0);
                      },
                      threads);
                }),
                c.end);
      EXPECT_EQ(Names(mail.InboundCalls), c.listed);
    }
  }
}

// A page that cannot be read under a later part is the read error, as for one reader; the parts
// before it read well.
TEST(ReadMailCalls, AnUnreadablePageUnderALaterPartIsError30) {
  std::string why_not;
  if (!testing::FaultFsUsable(&why_not)) GTEST_SKIP() << why_not;
  for (const char* file : {"INBOUND.HIS", "OUTBOUND.HIS"}) {
    for (const HistoryThreads& threads : {kOneReader, kThreeParts}) {
      SCOPED_TRACE(std::string(file) + (threads.per_file == 1 ? ", one reader" : ", in parts"));
      TempDir dir;
      testing::MakeDirs(dir / "disk");
      testing::MakeDirs(dir / "mnt");
      WriteFile(dir / "disk/INBOUND.HIS", LongHistory({1, 20561, 61681}));
      WriteFile(dir / "disk/OUTBOUND.HIS", LongHistory({1, 20561, 61681}));
      testing::FaultMount mount(dir / "disk", dir / "mnt",
                                {std::string("--eio-file=") + file, "--eio-offset=8388608"});
      ASSERT_TRUE(mount.mounted()) << "fault_fs did not mount";
      // fault_fs keeps no page cache between opens, and a file that is not in the page cache is
      // read in one part: the part starts are read once through the open file.
      OpenHooks hooks;
      hooks.attempt = [](std::string_view path, std::uint8_t mode) {
        InputFile opened = TryOpenInput(path, mode);
        std::vector<std::uint8_t> bytes(64 * 1024);
        std::size_t got = 0;
        for (const std::uint64_t at : {2 * kMiB, 6 * kMiB}) (void)opened.ReadAt(bytes, at, got);
        return opened;
      };
      TestRun out;
      EXPECT_EQ(EndOf([&] {
                  ReadMailCalls(out, dir.path() + "/mnt/", "Inbound.His", "Outbound.His", kToday,
                                false, hooks, {}, threads);
                }),
                std::string("I/O error 30 at ") +
                    (file == std::string("INBOUND.HIS") ? "0004:0010" : "0004:0110"));
    }
  }
}

// binkd's layout has no header record: its first record is a call, read before the parts, and
// the parts start at record boundaries of 116-byte records. Read in parts, the file lists what
// one reader lists, records on either side of each boundary and both ends included.
TEST(ReadMailCalls, ABinkdFileReadInPartsListsWhatOneReaderLists) {
  testing::ScopedTimeZone zone("UTC");
  const std::uint64_t size = kRecords * kBinkdRecordSize;
  std::vector<std::uint64_t> today = {0, kRecords - 1};
  for (const RecordReader::Part& part :
       SplitRecords(kBinkdRecordSize, size, kBinkdRecordSize, kThreeParts)) {
    if (part.start == kBinkdRecordSize) continue;
    today.push_back(part.start / kBinkdRecordSize - 1);
    today.push_back(part.start / kBinkdRecordSize);
  }
  ASSERT_EQ(today.size(), 6u) << "three parts";
  std::string bytes;
  std::string expected;
  for (std::uint64_t n = 0; n < kRecords; ++n) {
    testing::BinkdCallFixture call;
    const bool of_today = std::find(today.begin(), today.end(), n) != today.end();
    call.time_start =
        static_cast<std::uint32_t>(testing::UtcSeconds(1994, 5, of_today ? 17 : 16, 12));
    call.name = of_today ? std::to_string(n) : "Old";
    call.received = static_cast<std::uint32_t>(n);
    bytes += testing::BinkdRecordBytes(call).str();
  }
  std::sort(today.begin(), today.end());
  for (const std::uint64_t n : today) expected += std::to_string(n) + ";";
  TempDir dir;
  WriteFile(dir / "INBOUND.HIS", bytes);
  WriteFile(dir / "OUTBOUND.HIS", "");
  for (const HistoryThreads& threads : {kOneReader, kThreeParts}) {
    SCOPED_TRACE(threads.per_file);
    std::mutex mutex;
    std::set<std::uint64_t> candidates;
    std::set<std::thread::id> readers;
    TestRun out;
    const MailCalls mail = ReadMailCalls(
        out, dir.path() + "/", "Inbound.His", "Outbound.His", kToday, false, {},
        [&](std::uint64_t record) {
          const std::lock_guard lock(mutex);
          candidates.insert(record);
          readers.insert(std::this_thread::get_id());
        },
        threads, kBinkdLayout);
    // The inbound file alone has candidates: one reader, or one for each of its parts.
    if (threads.per_file == 1)
      EXPECT_EQ(readers.size(), 1u);
    else
      EXPECT_GT(readers.size(), 1u);
    EXPECT_EQ(Names(mail.InboundCalls), expected);
    EXPECT_EQ(candidates, std::set<std::uint64_t>(today.begin(), today.end()));
    std::int64_t sum = 0;
    for (const std::uint64_t n : today) sum += static_cast<std::int64_t>(n);
    EXPECT_EQ(mail.Totals.InboundReceived, sum);
  }
}

}  // namespace
}  // namespace tb
