// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "report/row_columns.h"

namespace tb::fuzz {
namespace {

// Null until the first ScratchDir() call. The string is never deleted, so RemoveScratch() can
// still read it while the process exits.
std::string* scratch = nullptr;

void RemoveScratch() {
  if (!scratch) return;
  // The error_code overload keeps a failed removal from throwing, since an exception leaving an
  // exit handler would terminate the process.
  std::error_code ignored;
  std::filesystem::remove_all(*scratch, ignored);
}

std::string ScratchPath(std::string_view name) {
  return ScratchDir() + "/" + std::string(name);
}

}  // namespace

const std::string& ScratchDir() {
  if (!scratch) {
    // Shared memory when there is some: the targets write a file or two on every run.
    const char* base = std::getenv("TALLYBOX_FUZZ_TMPDIR");
    // A variable set to the empty string counts as unset.
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/tallybox-fuzz-XXXXXX";
    // mkdtemp() overwrites the six X in place, so pattern holds the real directory name only after
    // this call.
    if (!mkdtemp(pattern.data())) Fail("cannot make the scratch directory");
    scratch = new std::string(pattern);
    std::atexit(RemoveScratch);
  }
  return *scratch;
}

void WriteScratchFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  const std::string path = ScratchPath(name);
  // Names are reused from run to run; without O_TRUNC a shorter input would keep the tail of a
  // longer one before it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create a scratch file");
  std::size_t done = 0;
  // write() may take fewer bytes than asked, so done marks where to go on. With no bytes the loop
  // is skipped and an empty file remains.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // Zero counts as failure too, otherwise a write that makes no progress would loop forever.
    if (n <= 0) Fail("cannot write a scratch file");
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

std::string ReadScratchFile(std::string_view name) {
  const std::string path = ScratchPath(name);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open a file the program should have written");
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) Fail("cannot read a scratch file");
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

std::span<const std::uint8_t> WholeRecords(std::span<const std::uint8_t> bytes,
                                           std::size_t record_size) {
  // Integer division drops the remainder: 250 bytes at 102 a record give 2 * 102 = 204, and 101
  // bytes give none. record_size must not be 0.
  return bytes.first(bytes.size() / record_size * record_size);
}

std::span<const std::uint8_t> WriteBothHistoryFiles(std::span<const std::uint8_t> input,
                                                    std::size_t record_size) {
  const std::span<const std::uint8_t> file = WholeRecords(input, record_size);
  WriteScratchFile("INBOUND.HIS", file);
  WriteScratchFile("OUTBOUND.HIS", file);
  return file;
}

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // The caller must make sure that offset + 1 is inside the span, as [] does not check. Bytes CA
  // 07 give 0x07CA, 1994.
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::int32_t Le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // Widened to unsigned first, so that a top byte of 0x80 or more is not shifted into the sign bit
  // of an int.
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
  // FF FF FF FF comes back as -1; a caller that wants an unsigned length casts it back.
  return static_cast<std::int32_t>(value);
}

// One set of expected numbers serves both directions because both files hold the same bytes; cost
// is compared for outbound only.
void CheckMailCalls(const MailCalls& mail, std::size_t listed, std::int64_t received,
                    std::int64_t sent, std::int64_t cost) {
  Check(mail.InboundCalls.size() == listed, "inbound calls of today");
  Check(mail.OutboundCalls.size() == listed, "outbound calls of today");
  Check(mail.Totals.InboundReceived == received && mail.Totals.InboundSent == sent, "inbound sums");
  Check(mail.Totals.OutboundReceived == received && mail.Totals.OutboundSent == sent,
        "outbound sums");
  Check(mail.Totals.OutboundCost == cost, "outbound cost");
  for (const MailCallList* list : {&mail.InboundCalls, &mail.OutboundCalls}) {
    // The list's address tells the direction, which decides whether a row has a Cost of 5
    // characters or an empty one.
    const bool outbound = list == &mail.OutboundCalls;
    for (const MailCallEntry& entry : *list) {
      const MailColumns row = MailColumnsOf(entry, outbound);
      Check(row.time.size() == 5, "Time width");
      Check(row.address.size() == 14, "Address width");
      Check(row.system.size() == 25, "System width");
      Check(row.received.size() == 10, "Received width");
      Check(row.sent.size() == 10, "Sent width");
      Check(row.cost.size() == (outbound ? 5u : 0u), "Cost width");
    }
  }
}

void Fail(std::string_view what) {
  // A string_view need not end in a null byte, so the precision limits what is printed.
  std::fprintf(stderr, "tallybox fuzz check failed: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

}  // namespace tb::fuzz
