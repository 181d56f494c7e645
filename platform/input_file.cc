// SPDX-License-Identifier: GPL-3.0-or-later
// The open attempt of an input file and its reads, the same on every host, over the host's
// primitives (host_files.h).
#include "platform/input_file.h"

#include <optional>
#include <string>

#include "platform/dos_error.h"
#include "platform/file_system.h"

namespace tb {
namespace {

// Fills `buffer` with one read after another until it is full or the file ends: from the
// current position, or from `at` without moving it.
HostStatus ReadFully(const host::Handle& file, std::span<std::uint8_t> buffer,
                     std::optional<std::uint64_t> at, std::size_t& got) {
  got = 0;
  if (!file.is_open()) return HostStatus::Failed(kErrorFileNotOpen);
  while (got < buffer.size()) {
    std::size_t n = 0;
    const std::optional<std::uint64_t> from = at ? std::optional(*at + got) : std::nullopt;
    if (HostStatus read = host::ReadSome(file, buffer.subspan(got), from, n); !read.ok())
      return read;
    if (n == 0) break;
    got += n;
  }
  return {};
}

}  // namespace

HostStatus InputFile::Read(std::span<std::uint8_t> buffer, std::size_t& got) {
  return ReadFully(handle_, buffer, std::nullopt, got);
}

HostStatus InputFile::ReadAt(std::span<std::uint8_t> buffer, std::uint64_t at, std::size_t& got) {
  return ReadFully(handle_, buffer, at, got);
}

bool InputFile::Cached(std::uint64_t offset, std::size_t length) const {
  if (!handle_.is_open() || length == 0) return false;
  return host::Cached(handle_, offset, length);
}

HostStatus InputFile::Close() {
  if (!handle_.is_open()) return HostStatus::Failed(kErrorFileNotOpen);
  return handle_.Close(IoKind::kOther);
}

InputFile TryOpenInput(std::string_view path_text, std::uint8_t open_mode) {
  InputFile file;
  file.open_mode_ = open_mode;
  const HostPathResult resolved = ResolveHostPath(path_text);
  if (!resolved.lookup.ok()) {
    file.open_status_ = resolved.lookup;
    return file;
  }
  if (!resolved.status.ok()) {
    file.open_status_ = resolved.status;
    return file;
  }
  if (path_text.empty()) {
    file.open_status_ = HostStatus::Failed(kDosFileNotFound);
    return file;
  }
  host::Handle handle;
  if (HostStatus opened = host::OpenForReading(resolved.path, handle); !opened.ok()) {
    file.open_status_ = std::move(opened);
    return file;
  }
  // What opened must be a plain file that no other program holds: anything else fails the
  // attempt as a refused open does.
  HostStatus refusal = host::CheckReadable(handle);
  if (refusal.ok() && host::HeldElsewhere(handle))
    refusal = HostStatus::Failed(kDosSharingViolation);
  if (!refusal.ok()) {
    (void)handle.Close(IoKind::kOther);
    file.open_status_ = std::move(refusal);
    return file;
  }
  host::AdviseSequential(handle);
  file.handle_ = std::move(handle);
  return file;
}

}  // namespace tb
