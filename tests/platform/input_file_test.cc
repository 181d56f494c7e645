// SPDX-License-Identifier: GPL-3.0-or-later
// The input-open path and the record reader on real files: refused opens and their DOS
// errors, the locks of other programs (flock, POSIX record locks, open-file-description
// locks), that an attempt leaves no lock behind, and whole records handed out across block
// boundaries with a partial last record as error 100.
#include "platform/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_binary.h"

namespace tb {
namespace {

using testing::TempDir;
using testing::WriteFile;

// An open file description of our own, as another program would hold one.
class Holder {
 public:
  explicit Holder(const std::string& path, int flags = O_RDWR) : fd_(::open(path.c_str(), flags)) {
    EXPECT_GE(fd_, 0);
  }
  ~Holder() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool OfdLock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

TEST(InputFile, RefusedOpensGiveTheirDosErrors) {
  TempDir dir;
  ::mkdir((dir / "sub").c_str(), 0755);
  ::mkfifo((dir / "fifo").c_str(), 0644);
  WriteFile(dir / "secret", "x");
  ::chmod((dir / "secret").c_str(), 0);
  struct Case {
    const char* what;
    std::string path;
    int error;
  };
  std::vector<Case> cases = {
      {"missing file", dir / "none", 2},
      {"a directory", dir / "sub", 5},
      {"a fifo is refused at once, never waited on", dir / "fifo", 5},
      {"unmapped drive", "Q:\\RA\\CONFIG.RA", 3},
      {"empty path", "", 2},
      {"a device", "/dev/zero", 5},
      // Files of the kernel's file systems stat as regular files; a read of /proc/kmsg would
      // wait for the next kernel message and take it from every other reader.
      {"a file of /proc", "/proc/self/status", 5},
      {"the kernel's log", "/proc/kmsg", 5},
  };
  if (::geteuid() != 0) cases.push_back({"no read permission", dir / "secret", 5});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InputFile file = TryOpenInput(c.path, kOpenReadCompatibility);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.open_error(), c.error);
  }
}

TEST(InputFile, OpensReadOnlyInTheGivenModeAndReads) {
  TempDir dir;
  WriteFile(dir / "data", "abcdef");
  InputFile file = TryOpenInput(dir / "data", kOpenReadDenyNone);
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(file.open_mode(), 0x40);
  std::uint8_t buffer[10] = {};
  int error = 0;
  EXPECT_EQ(file.Read(buffer, error), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "abcdef");
  EXPECT_EQ(file.Read(buffer, error), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.Read(buffer, error), -1);
  EXPECT_EQ(error, 103);
}

TEST(InputFile, CaseOfTheNameDoesNotMatter) {
  TempDir dir;
  WriteFile(dir / "CONFIG.RA", "x");
  EXPECT_TRUE(TryOpenInput(dir / "Config.Ra", kOpenReadCompatibility).is_open());
}

TEST(InputFile, AnotherProgramsExclusiveLocksRefuseTheAttempt) {
  TempDir dir;
  const std::string path = dir / "held";
  WriteFile(path, std::string(500, 'x'));
  {
    Holder other(path);
    ASSERT_EQ(::flock(other.fd(), LOCK_EX | LOCK_NB), 0);
    const InputFile file = TryOpenInput(path, kOpenReadCompatibility);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.open_error(), kDosSharingViolation);
  }
  {
    Holder other(path);
    ASSERT_TRUE(OfdLock(other.fd(), F_WRLCK, 100, 10));  // a write lock over part of the file
    EXPECT_FALSE(TryOpenInput(path, kOpenReadDenyNone).is_open());
  }
  {
    Holder other(path);
    ASSERT_TRUE(OfdLock(other.fd(), F_WRLCK, 1000, 0));  // beyond the end, where a writer appends
    EXPECT_FALSE(TryOpenInput(path, kOpenReadDenyNone).is_open());
  }
  // A classic POSIX record lock, held by another process.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 3;
    lock.l_len = 1;
    const char ok = ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_FALSE(TryOpenInput(path, kOpenReadCompatibility).is_open());
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_TRUE(TryOpenInput(path, kOpenReadCompatibility).is_open());
}

TEST(InputFile, SharedLocksOfOthersDoNotRefuse) {
  TempDir dir;
  const std::string path = dir / "shared";
  WriteFile(path, std::string(50, 'x'));
  Holder flocker(path, O_RDONLY);
  ASSERT_EQ(::flock(flocker.fd(), LOCK_SH | LOCK_NB), 0);
  Holder reader(path, O_RDONLY);
  ASSERT_TRUE(OfdLock(reader.fd(), F_RDLCK, 0, 0));
  Holder writer_open(path);  // merely open for writing, no lock: the mailer appending
  EXPECT_TRUE(TryOpenInput(path, kOpenReadCompatibility).is_open());
}

// The lock test probes and gives back at once: while our file is open, another program can
// still take every kind of exclusive lock, and the file is unchanged.
TEST(InputFile, AnAttemptLeavesNoLockBehind) {
  TempDir dir;
  const std::string path = dir / "probe";
  WriteFile(path, "unchanged");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  InputFile file = TryOpenInput(path, kOpenReadDenyNone);
  ASSERT_TRUE(file.is_open());
  Holder other(path);
  EXPECT_EQ(::flock(other.fd(), LOCK_EX | LOCK_NB), 0);
  Holder other2(path);
  EXPECT_TRUE(OfdLock(other2.fd(), F_WRLCK, 0, 0));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(testing::ReadFile(path), "unchanged");
}

// Records numbered by their first byte, so that order and completeness show.
std::string NumberedRecords(std::size_t count, std::size_t size, std::size_t tail) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    std::string record(size, static_cast<char>('a' + i % 26));
    record[0] = static_cast<char>(i & 0xFF);
    record[size - 1] = static_cast<char>((i >> 8) & 0xFF);
    bytes += record;
  }
  return bytes + std::string(tail, 'T');
}

TEST(RecordReader, HandsOutWholeRecordsInOrderAcrossBlocks) {
  struct Case {
    std::size_t records, tail, block;
    int error;
  };
  const Case cases[] = {
      {0, 0, RecordReader::kBlockBytes, 0},
      {1, 0, RecordReader::kBlockBytes, 0},
      {3, 50, RecordReader::kBlockBytes, 100},
      {0, 50, RecordReader::kBlockBytes, 100},
      {3, 0, 118, 0},
      {3, 50, 118, 100},
      {4, 0, 236, 0},
      {5, 117, 236, 100},
      {5, 1, 236, 100},
      {2, 0, 50, 0},  // a block smaller than a record
      {3000, 0, RecordReader::kBlockBytes, 0},
      {3000, 10, RecordReader::kBlockBytes, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.records << " records + " << c.tail << ", block " << c.block);
    TempDir dir;
    WriteFile(dir / "f", NumberedRecords(c.records, 118, c.tail));
    InputFile file = TryOpenInput(dir / "f", kOpenReadCompatibility);
    ASSERT_TRUE(file.is_open());
    RecordReader reader(file, 118, c.block);
    std::size_t seen = 0;
    for (auto r = reader.Next(); !r.empty(); r = reader.Next()) {
      ASSERT_EQ(r.size(), 118u);
      EXPECT_EQ(r[0], seen & 0xFF);
      EXPECT_EQ(r[117], (seen >> 8) & 0xFF);
      ++seen;
    }
    EXPECT_EQ(seen, c.records);
    EXPECT_EQ(reader.error(), c.error);
    EXPECT_TRUE(reader.Next().empty());  // stays at the end
    EXPECT_EQ(reader.error(), c.error);
  }
}

// NextRecords hands out every whole record the buffer holds at once, in order, the same records
// Next would, and ends the same way.
TEST(RecordReader, NextRecordsGivesRunsOfWholeRecords) {
  struct Case {
    std::size_t records, tail, block;
    int error;
  };
  const Case cases[] = {
      {0, 0, 1000, 0},
      {7, 0, 1000, 0},
      {7, 30, 1000, 100},
      {8, 0, 354, 0},
      {9, 5, 354, 100},
      {1, 0, 50, 0},
      {3000, 0, RecordReader::kBlockBytes, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.records << " records + " << c.tail << ", block " << c.block);
    TempDir dir;
    WriteFile(dir / "f", NumberedRecords(c.records, 118, c.tail));
    InputFile file = TryOpenInput(dir / "f", kOpenReadCompatibility);
    ASSERT_TRUE(file.is_open());
    RecordReader reader(file, 118, c.block);
    // The first record alone, the rest in runs: as the history reader takes them.
    std::size_t seen = reader.Next().empty() ? 0 : 1;
    for (auto run = reader.NextRecords(); !run.empty(); run = reader.NextRecords()) {
      ASSERT_EQ(run.size() % 118, 0u);
      EXPECT_LE(run.size(), std::max<std::size_t>(c.block / 118, 1) * 118);
      for (std::size_t at = 0; at < run.size(); at += 118, ++seen) {
        EXPECT_EQ(run[at], seen & 0xFF);
        EXPECT_EQ(run[at + 117], (seen >> 8) & 0xFF);
      }
    }
    EXPECT_EQ(seen, c.records);
    EXPECT_EQ(reader.error(), c.error);
  }
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// A snapshot reader hands out the same records and ends the same way as a buffered one, across
// blocks (of 642 records of 102 bytes for a short file, 2570 for a long one).
TEST(RecordReader, SnapshotReaderMatchesTheBufferedOne) {
  struct Case {
    std::size_t records, tail;
    int error;
  };
  const Case cases[] = {{0, 0, 0},    {0, 50, 100},   {1, 0, 0},
                        {3, 50, 100}, {2570, 0, 0},   {2570, 1, 100},
                        {2571, 0, 0}, {100000, 0, 0}, {100000, 101, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.records << " records + " << c.tail);
    TempDir dir;
    WriteFile(dir / "f", NumberedRecords(c.records, 102, c.tail));
    InputFile file = TryOpenInput(dir / "f", kOpenReadCompatibility);
    ASSERT_TRUE(file.is_open());
    RecordReader reader(file, 102, RecordReader::kBlockBytes, RecordReader::Mode::kSnapshot);
    std::size_t seen = 0;
    for (auto block = reader.NextRecords(); !block.empty(); block = reader.NextRecords()) {
      ASSERT_EQ(block.size() % 102, 0u);
      for (std::size_t at = 0; at < block.size(); at += 102, ++seen) {
        ASSERT_EQ(block[at], seen & 0xFF);
        ASSERT_EQ(block[at + 101], (seen >> 8) & 0xFF);
      }
    }
    EXPECT_EQ(seen, c.records);
    EXPECT_EQ(reader.error(), c.error);
    EXPECT_FALSE(reader.cut());
  }
}

// The mailer packs a history file after the reader read a block of it: a record of the block
// past the new end is no longer the file's (CopyOut says so), and the file ends where it now
// ends, with error 100 when that is inside a record.
TEST(RecordReader, AFileCutShortUnderTheReaderEndsWhereItNowEnds) {
  struct Case {
    std::size_t kept_bytes;
    int error;
  };
  const Case cases[] = {{1000 * 102, 0}, {1000 * 102 + 50, 100}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept_bytes);
    TempDir dir;
    WriteFile(dir / "f", NumberedRecords(100000, 102, 0));
    InputFile file = TryOpenInput(dir / "f", kOpenReadCompatibility);
    ASSERT_TRUE(file.is_open());
    RecordReader reader(file, 102, RecordReader::kBlockBytes, RecordReader::Mode::kSnapshot);
    const auto block = reader.NextRecords();
    ASSERT_EQ(block.size(), RecordReader::kBlockBytes / 102 * 102);
    ASSERT_EQ(::truncate((dir / "f").c_str(), static_cast<off_t>(c.kept_bytes)), 0);
    std::uint8_t copy[102];
    if (c.kept_bytes >= 1000 * 102) {
      ASSERT_TRUE(reader.CopyOut(block.subspan(999 * 102, 102), copy));
      EXPECT_EQ(copy[0], 999 & 0xFF);
    }
    EXPECT_FALSE(reader.CopyOut(block.subspan(1500 * 102, 102), copy));
    EXPECT_TRUE(reader.NextRecords().empty());
    EXPECT_TRUE(reader.cut());
    EXPECT_EQ(reader.error(), c.error);
  }
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// A file of one block cut inside a record after it was read: the records before the cut are
// copied out as they were, one past it is not, and the end is a partial record (error 100). A
// file that grows is read only as far as it reached at the first read, but a last record that
// was partial then and is completed in time is read too.
TEST(RecordReader, SnapshotReaderReadsTheFileAsItWasAtTheFirstRead) {
  TempDir dir;
  WriteFile(dir / "f", NumberedRecords(100, 102, 0));
  {
    InputFile file = TryOpenInput(dir / "f", kOpenReadCompatibility);
    RecordReader reader(file, 102, RecordReader::kBlockBytes, RecordReader::Mode::kSnapshot);
    const auto block = reader.NextRecords();
    ASSERT_EQ(block.size(), 100u * 102);
    ASSERT_EQ(::truncate((dir / "f").c_str(), 49 * 102 + 6), 0);
    EXPECT_EQ(block[48 * 102], 48);
    std::uint8_t copy[102];
    EXPECT_TRUE(reader.CopyOut(block.subspan(48 * 102, 102), copy));
    EXPECT_EQ(copy[0], 48);
    EXPECT_FALSE(reader.CopyOut(block.subspan(90 * 102, 102), copy));
    EXPECT_TRUE(reader.NextRecords().empty());
    EXPECT_EQ(reader.error(), 100);
  }
  struct Case {
    const char* name;
    std::size_t records, tail;
    std::function<void(const std::string& path)> meanwhile;
    std::size_t read;
    int error;
  };
  const auto grow_to = [](std::size_t records, std::size_t tail) {
    return [=](const std::string& path) { WriteFile(path, NumberedRecords(records, 102, tail)); };
  };
  const Case cases[] = {
      {"grows by whole records", 10, 0, grow_to(20, 0), 10, 0},
      {"grows across blocks", 50000, 0, grow_to(90000, 0), 50000, 0},
      {"partial record completed, one more", 10, 50, grow_to(12, 0), 11, 0},
      {"partial record left partial", 10, 50, grow_to(10, 60), 10, 100},
      {"shrinks to whole records", 50000, 0, grow_to(1000, 0), 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "g", NumberedRecords(c.records, 102, c.tail));
    InputFile file = TryOpenInput(dir / "g", kOpenReadCompatibility);
    RecordReader reader(file, 102, RecordReader::kBlockBytes, RecordReader::Mode::kSnapshot);
    std::size_t seen = 0;
    bool changed = false;
    for (auto block = reader.NextRecords(); !block.empty(); block = reader.NextRecords()) {
      if (!changed) c.meanwhile(dir / "g");
      changed = true;
      std::uint8_t copy[102];
      for (std::size_t at = 0; at < block.size(); at += 102) {
        if (!reader.CopyOut(block.subspan(at, 102), copy)) break;
        EXPECT_EQ(copy[0], seen & 0xFF);
        ++seen;
      }
    }
    EXPECT_EQ(seen, c.read);
    EXPECT_EQ(reader.error(), c.error);
  }
}

// The size taken ends inside a record that the writer completes a moment later: the reader
// waits for it (three looks, 50 ms apart) and reads it.
TEST(RecordReader, APartialLastRecordCompletedWithinTheLooksIsRead) {
  TempDir dir;
  const std::string whole = NumberedRecords(5, 102, 0);
  WriteFile(dir / "f", whole.substr(0, 4 * 102 + 60));
  InputFile file = TryOpenInput(dir / "f", kOpenReadCompatibility);
  RecordReader reader(file, 102, RecordReader::kBlockBytes, RecordReader::Mode::kSnapshot);
  ASSERT_EQ(reader.NextRecords().size(), 4u * 102);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int fd = ::open((dir / "f").c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(fd, whole.data() + 4 * 102 + 60, 42), 42);
    ::close(fd);
  });
  const auto last = reader.NextRecords();
  writer.join();
  ASSERT_EQ(last.size(), 102u);
  EXPECT_EQ(last[0], 4);
  EXPECT_TRUE(reader.NextRecords().empty());
  EXPECT_EQ(reader.error(), 0);
}

// The mailer rewrites a record after the reader handed out its block: CopyOut gives the record
// as the file now holds it, whole.
TEST(RecordReader, CopyOutGivesARecordRewrittenMeanwhileAsItNowIs) {
  TempDir dir;
  WriteFile(dir / "f", NumberedRecords(10, 102, 0));
  InputFile file = TryOpenInput(dir / "f", kOpenReadCompatibility);
  ASSERT_TRUE(file.is_open());
  RecordReader reader(file, 102, RecordReader::kBlockBytes, RecordReader::Mode::kSnapshot);
  const auto block = reader.NextRecords();
  ASSERT_EQ(block.size(), 10u * 102);
  const std::string rewritten(102, '\x5A');
  const int fd = ::open((dir / "f").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, rewritten.data(), 102, 4 * 102), 102);
  ::close(fd);
  std::uint8_t copy[102];
  ASSERT_TRUE(reader.CopyOut(block.subspan(4 * 102, 102), copy));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy), 102), rewritten);
  ASSERT_TRUE(reader.CopyOut(block.subspan(3 * 102, 102), copy));
  EXPECT_EQ(copy[0], 3);
}

}  // namespace
}  // namespace tb
