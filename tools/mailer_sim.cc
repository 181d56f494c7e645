// SPDX-License-Identifier: GPL-3.0-or-later
// mailer_sim: a mailer writing one history file as fast as it can, for the soak runs beside
// which Tallybox must read that file (tools/soak_history.sh). It runs until it is killed.
//
//   mailer_sim [--binkd [--tzoff SECONDS]] MODE FILE [MAX_BYTES]
//   mailer_sim repack-delete|repack-away [--when-listed] FILE
//
//   --binkd  binkd's 116-byte records (no header record) instead of FrontDoor's 102-byte ones,
//            TimeStart as binkd writes it by default (no tzoff in binkd.cfg): the local time of
//            the write counted as if it were UTC
//   --tzoff  TimeStart as binkd writes it with that tzoff: the instant of the write plus the
//            tzoff in whole minutes (TALLYBOX_BINKD_TZOFF must then say the same)
//   append   appends whole records of today, one write() each
//   halves   appends each record in two write() calls, 0 to 200 microseconds apart
//   mixed    appends (99%), rewrites a record in place with another date and other fields
//            (0.9%) and packs (0.1%: cuts up to 2000 records off the end, never below half the
//            size at the start), at random
//   repack-delete  packs the file as some mailers do: writes the packed copy beside it
//            (FILE.$$$), deletes FILE and renames the copy to FILE, up to 40 ms later; the
//            copy holds the same records, so every run must count the same calls
//   repack-away    renames FILE away (FILE.BAK) and back, up to 40 ms later
//            Both pack again 60 to 100 ms after the file is back, so that of two looks 50 ms
//            apart one finds it; with --when-listed (Linux), each time another program lists
//            FILE's directory (as a run does that looks for the file spelled otherwise), and
//            then not again for 100 ms after the file is back.
//
// When the file grows past MAX_BYTES (default 20 MB beyond its size at the start) it is packed
// back to its size at the start, on a whole record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <poll.h>
#include <sys/inotify.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kFrontDoorRecord = 102;
constexpr std::size_t kBinkdRecord = 116;

void Put16(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// binkd's TimeStart of an instant, for its tzoff in seconds (none: left out of binkd.cfg, its
// wall clock).
std::uint32_t BinkdTimeStart(std::time_t instant, std::optional<long> tzoff) {
  if (tzoff) return static_cast<std::uint32_t>(instant + *tzoff / 60 * 60);
  std::tm local{};
  localtime_r(&instant, &local);
  return static_cast<std::uint32_t>(::timegm(&local));
}

// A call record dated `days_back` days before today; its amounts both equal `serial`, and its
// name spells it, so a record mixed from two versions shows in the report.
void MakeBinkdRecord(unsigned char* record, std::uint32_t serial, int days_back,
                     std::optional<long> tzoff) {
  std::memset(record, 0, kBinkdRecord);
  const std::uint32_t start = BinkdTimeStart(std::time(nullptr) - days_back * 86400, tzoff);
  Put16(record + 0, 2);
  Put16(record + 2, 250);
  Put16(record + 4, serial & 0xFFFF);
  std::memcpy(record + 8, "fidonet", 7);
  Put32(record + 24, start);
  Put32(record + 28, start + 30);
  const std::string name = "Call " + std::to_string(serial);
  std::memcpy(record + 32, name.data(), name.size());
  Put32(record + 104, serial);
  Put32(record + 108, serial);
  Put32(record + 112, serial & 0x7FFF);
}

void MakeRecord(unsigned char* record, std::uint32_t serial, int days_back) {
  std::memset(record, 0, kFrontDoorRecord);
  std::time_t now = std::time(nullptr) - days_back * 86400;
  std::tm local{};
  localtime_r(&now, &local);
  Put16(record + 0, static_cast<unsigned>(local.tm_year + 1900));
  Put16(record + 2, static_cast<unsigned>(local.tm_mon + 1));
  Put16(record + 4, static_cast<unsigned>(local.tm_mday));
  Put16(record + 6, static_cast<unsigned>(local.tm_hour));
  Put16(record + 8, static_cast<unsigned>(local.tm_min));
  Put16(record + 12, 2);
  Put16(record + 14, 250);
  Put16(record + 16, serial & 0xFFFF);
  const std::string name = "Call " + std::to_string(serial);
  record[20] = static_cast<unsigned char>(name.size());
  std::memcpy(record + 21, name.data(), name.size());
  Put32(record + 92, serial);
  Put32(record + 96, serial);
  Put16(record + 100, serial & 0x7FFF);
}

bool WriteAll(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void SleepMicroseconds(unsigned microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// Waits until another program opens the directory that the inotify descriptor watches, after
// dropping what came before. False when it cannot watch.
bool AwaitListing(int watch) {
#ifdef __linux__
  alignas(inotify_event) char events[4096];
  pollfd ready{watch, POLLIN, 0};
  while (::poll(&ready, 1, 0) > 0)
    if (::read(watch, events, sizeof events) <= 0) return false;
  for (;;) {
    const ssize_t n = ::read(watch, events, sizeof events);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_ISDIR) != 0 && event->len == 0) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
#else
  (void)watch;
  return false;
#endif
}

// The packs by which FILE is not there for a moment, one after another until killed; 1 when the
// file system refuses one.
int RepackLoop(const std::string& mode, const std::string& path, bool when_listed) {
  std::string bytes;
  {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 2;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
      bytes.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
  }
  std::minstd_rand random(static_cast<unsigned>(::getpid()));
  const std::string copy = path + (mode == "repack-delete" ? ".$$$" : ".BAK");
  int watch = -1;
  if (when_listed) {
#ifdef __linux__
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, dir.c_str(), IN_OPEN) < 0) return 2;
#else
    return 2;
#endif
  }
  for (;;) {
    if (when_listed && !AwaitListing(watch)) return 1;
    if (mode == "repack-delete") {
      const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 ||
          !WriteAll(fd, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) ||
          ::close(fd) != 0 || ::unlink(path.c_str()) != 0)
        return 1;
    } else if (::rename(path.c_str(), copy.c_str()) != 0) {
      return 1;
    }
    SleepMicroseconds(static_cast<unsigned>(random() % 40001));  // the file is not there
    if (::rename(copy.c_str(), path.c_str()) != 0) return 1;
    SleepMicroseconds(when_listed ? 100000 : 60000 + static_cast<unsigned>(random() % 40001));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool binkd = argc > 1 && std::string(argv[1]) == "--binkd";
  if (binkd) {
    --argc;
    ++argv;
  }
  std::optional<long> tzoff;
  if (binkd && argc > 2 && std::string(argv[1]) == "--tzoff") {
    tzoff = std::atol(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) {
    std::fputs(
        "usage: mailer_sim [--binkd [--tzoff SECONDS]] append|halves|mixed FILE [MAX_BYTES]\n"
        "       mailer_sim repack-delete|repack-away [--when-listed] FILE\n",
        stderr);
    return 2;
  }
  if (std::string(argv[1]).rfind("repack-", 0) == 0) {
    if (std::string(argv[1]) != "repack-delete" && std::string(argv[1]) != "repack-away") return 2;
    const bool when_listed = std::string(argv[2]) == "--when-listed";
    if (when_listed && argc < 4) return 2;
    return RepackLoop(argv[1], argv[when_listed ? 3 : 2], when_listed);
  }
  const std::size_t record_size = binkd ? kBinkdRecord : kFrontDoorRecord;
  const off_t first = binkd ? 0 : 1;  // the first record that is a call (FrontDoor: a header)
  auto make = [&](unsigned char* record, std::uint32_t serial, int days_back) {
    if (binkd)
      MakeBinkdRecord(record, serial, days_back, tzoff);
    else
      MakeRecord(record, serial, days_back);
  };
  const std::string mode = argv[1];
  if (mode != "append" && mode != "halves" && mode != "mixed") return 2;
  const int fd = ::open(argv[2], O_RDWR);
  if (fd < 0) {
    std::perror("mailer_sim");
    return 2;
  }
  struct stat st {};
  ::fstat(fd, &st);
  const off_t base = st.st_size / static_cast<off_t>(record_size) * static_cast<off_t>(record_size);
  const off_t max = argc > 3 ? std::atoll(argv[3]) : base + 20'000'000;
  std::minstd_rand random(static_cast<unsigned>(::getpid()));
  unsigned char record[kBinkdRecord];
  std::uint32_t serial = 1;
  for (;;) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end >= max) {
      if (::ftruncate(fd, base) != 0) return 1;
      end = base;
    }
    const auto choice = mode == "mixed" ? random() % 1000 : 0;
    if (choice < 990) {
      make(record, serial++, 0);
      const std::size_t half = record_size / 2;
      const bool ok =
          mode == "halves"
              ? WriteAll(fd, record, half) &&
                    (std::this_thread::sleep_for(std::chrono::microseconds(random() % 201)),
                     WriteAll(fd, record + half, record_size - half))
              : WriteAll(fd, record, record_size);
      if (!ok) return 1;
    } else if (choice < 999) {
      // Rewrite a record in place (not a header), as today's or as another day's.
      const off_t records = end / static_cast<off_t>(record_size);
      if (records > first) {
        const off_t at =
            first + static_cast<off_t>(random() % static_cast<unsigned>(records - first));
        make(record, serial++, static_cast<int>(random() % 2));
        if (::pwrite(fd, record, record_size, at * static_cast<off_t>(record_size)) < 0) return 1;
      }
    } else {
      // Pack: drop up to 2000 records at the end (never below half the size at the start), to
      // a whole record, and go on appending.
      const off_t records = end / static_cast<off_t>(record_size);
      const off_t floor = base / static_cast<off_t>(record_size) / 2 + 1;
      const off_t keep = std::max(floor, records - 1 - static_cast<off_t>(random() % 2000));
      if (::ftruncate(fd, keep * static_cast<off_t>(record_size)) != 0) return 1;
    }
  }
}
