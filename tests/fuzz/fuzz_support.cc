// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "console/console.h"
#include "winkit/screen.h"

namespace tb::fuzz {
namespace {

std::string* scratch = nullptr;

void RemoveScratch() {
  if (!scratch) return;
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
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/tallybox-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) Fail("cannot make the scratch directory");
    scratch = new std::string(pattern);
    std::atexit(RemoveScratch);
  }
  return *scratch;
}

void WriteScratchFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  const std::string path = ScratchPath(name);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create a scratch file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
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

Console& SilentConsole() {
  static winkit::Screen* screen = new winkit::Screen();
  static Console* console = new Console(*screen);
  return *console;
}

std::span<const std::uint8_t> WholeRecords(std::span<const std::uint8_t> bytes,
                                           std::size_t record_size) {
  return bytes.first(bytes.size() / record_size * record_size);
}

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::int32_t Le32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
  return static_cast<std::int32_t>(value);
}

void Fail(std::string_view what) {
  std::fprintf(stderr, "tallybox fuzz check failed: %.*s\n", static_cast<int>(what.size()),
               what.data());
  std::abort();
}

}  // namespace tb::fuzz
