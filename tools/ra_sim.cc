// SPDX-License-Identifier: GPL-3.0-or-later
// ra_sim: RemoteAccess writing its files as fast as it can, for the soak runs beside which
// Tallybox must read them (tools/soak_inputs.sh). It runs until it is killed.
//
//   ra_sim callers FILE            appends a caller to LASTCALL.BBS in two writes 1 ms apart
//                                  (as RemoteAccess does), one after another, up to 1 ms
//                                  between callers
//   ra_sim config FILE VERSION...  writes CONFIG.RA anew from each VERSION file in turn, as
//                                  RemoteAccess does: cut to nothing, then written in two
//                                  writes, up to 1 ms apart each step; again 60 to 90 ms
//                                  later, so that of two reads 50 ms apart one finds it whole
//
// The callers it appends are numbered from 1: "Caller N" from "City N", N calls (the Times
// field), so that a report row read from a record half written, or a caller left out, shows.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/write_all.h"

namespace {

constexpr std::size_t kCallerRecord = 118;

void PutCounted(unsigned char* at, const std::string& text) {
  at[0] = static_cast<unsigned char>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
}

void MakeCaller(unsigned char* record, std::uint32_t serial) {
  std::memset(record, 0, kCallerRecord);
  record[0] = 1;  // Line
  PutCounted(record + 1, "Caller " + std::to_string(serial));
  PutCounted(record + 73, "City " + std::to_string(serial));
  record[99] = 0x60;  // Baud 2400
  record[100] = 0x09;
  for (int i = 0; i < 4; ++i) record[101 + i] = static_cast<unsigned char>(serial >> (8 * i));
  PutCounted(record + 105, "10:00");
  PutCounted(record + 111, "10:05");
}

bool WriteAll(int fd, const unsigned char* bytes, std::size_t size) {
  return tb::WriteAll(fd, std::string_view(reinterpret_cast<const char*>(bytes), size)) == 0;
}

void Sleep(std::minstd_rand& random, unsigned most_microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(random() % (most_microseconds + 1)));
}

bool ReadWhole(const char* path, std::string& bytes) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (!(mode == "callers" && argc == 3) && !(mode == "config" && argc > 3)) {
    std::fputs("usage: ra_sim callers FILE | ra_sim config FILE VERSION...\n", stderr);
    return 2;
  }
  std::minstd_rand random(static_cast<unsigned>(::getpid()));
  if (mode == "callers") {
    const int fd = ::open(argv[2], O_WRONLY | O_APPEND);
    if (fd < 0) {
      std::perror("ra_sim");
      return 2;
    }
    unsigned char record[kCallerRecord];
    const std::size_t first = 60;
    for (std::uint32_t serial = 1;; ++serial) {
      MakeCaller(record, serial);
      if (!WriteAll(fd, record, first)) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!WriteAll(fd, record + first, kCallerRecord - first)) return 1;
      Sleep(random, 1000);
    }
  }
  std::vector<std::string> versions(static_cast<std::size_t>(argc - 3));
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (!ReadWhole(argv[3 + i], versions[i])) {
      std::perror("ra_sim");
      return 2;
    }
  }
  for (std::size_t turn = 0;; ++turn) {
    const std::string& bytes = versions[turn % versions.size()];
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t first = bytes.size() / 2;
    const int fd = ::open(argv[2], O_WRONLY | O_TRUNC);
    if (fd < 0) return 1;
    Sleep(random, 1000);
    if (!WriteAll(fd, data, first)) return 1;
    Sleep(random, 1000);
    if (!WriteAll(fd, data + first, bytes.size() - first) || ::close(fd) != 0) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Sleep(random, 30000);
  }
}
