// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <numeric>
#include <string>

#include "platform/dos_error.h"
#include "platform/file_system.h"

namespace tb {
namespace {

// True when another open file description holds a write lock over any part of the file (a
// POSIX record lock or an open-file-description lock). Asking about a read lock over the whole
// file reports exactly the write locks, since only they conflict with it; nothing is locked.
bool WriteLockedElsewhere(int fd) {
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // to the end of the file, however long it grows
#ifdef F_OFD_GETLK
  const int command = F_OFD_GETLK;  // also sees POSIX locks of this process's other descriptors
#else
  const int command = F_GETLK;
#endif
  if (::fcntl(fd, command, &probe) != 0) return false;  // no record locks here: nothing held
  return probe.l_type != F_UNLCK;
}

// True when another open file description holds a flock exclusive lock. A shared flock cannot
// be had then; when it can, it is given back at once, so the attempt leaves no lock behind.
bool FlockHeldElsewhere(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_), open_error_(other.open_error_), open_mode_(other.open_mode_) {
  other.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    open_error_ = other.open_error_;
    open_mode_ = other.open_mode_;
    other.fd_ = -1;
  }
  return *this;
}

long InputFile::Read(std::span<std::uint8_t> buffer, int& dos_error) {
  if (fd_ < 0) {
    dos_error = kErrorFileNotOpen;
    return -1;
  }
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t n = ::read(fd_, buffer.data() + total, buffer.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      dos_error = DosErrorFromErrno(errno, IoKind::kRead);
      return -1;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  return static_cast<long>(total);
}

int InputFile::Close() {
  if (fd_ < 0) return kErrorFileNotOpen;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
  return 0;
}

InputFile TryOpenInput(std::string_view path_text, std::uint8_t open_mode) {
  InputFile file;
  file.open_mode_ = open_mode;
  const HostPathResult host = ResolveHostPath(path_text);
  if (host.dos_error != 0) {
    file.open_error_ = host.dos_error;
    return file;
  }
  if (path_text.empty()) {
    file.open_error_ = kDosFileNotFound;
    return file;
  }
  // O_NONBLOCK so that a fifo put in a file's place cannot hang the open; it is refused below.
  int fd;
  do {
    fd = ::open(host.path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    file.open_error_ = DosErrorFromErrno(errno);
    return file;
  }
  struct stat st {};
  int refusal = 0;
  if (::fstat(fd, &st) != 0)
    refusal = DosErrorFromErrno(errno);
  else if (!S_ISREG(st.st_mode))
    refusal = kDosAccessDenied;  // DOS cannot open a directory or a device as a data file
  else if (WriteLockedElsewhere(fd) || FlockHeldElsewhere(fd))
    refusal = kDosSharingViolation;
  if (refusal == 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
      refusal = DosErrorFromErrno(errno);
  }
  if (refusal != 0) {
    ::close(fd);
    file.open_error_ = refusal;
    return file;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  file.fd_ = fd;
  return file;
}

namespace {

// The one mapped window that the bus-error handler may patch, [start, end). A file cut short
// under a mapping raises SIGBUS on the pages past its new end; the handler puts zero pages
// there, so the access reads zeros, and notes the cut.
std::atomic<std::uintptr_t> g_window_start{0};
std::atomic<std::uintptr_t> g_window_end{0};
std::atomic<bool> g_window_in_use{false};
std::uintptr_t g_page_size = 4096;
struct sigaction g_previous_bus_action;

extern "C" void OnBusError(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t start = g_window_start.load();
  const std::uintptr_t end = g_window_end.load();
  if (at >= start && at < end) {
    const std::uintptr_t page = at & ~(g_page_size - 1);
    if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
      return;
  }
  // Not a cut mapped file: the fault is taken again with the disposition found before.
  ::sigaction(SIGBUS, &g_previous_bus_action, nullptr);
}

}  // namespace

RecordReader::RecordReader(InputFile& file, std::size_t record_size, std::size_t block_bytes,
                           Mode mode)
    : file_(file), record_size_(record_size == 0 ? 1 : record_size) {
  if (mode == Mode::kMapped && !g_window_in_use.exchange(true)) {
    g_page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t unit = std::lcm(static_cast<std::size_t>(g_page_size), record_size_);
    window_ = unit * std::max<std::size_t>(1, kMapWindowBytes / unit);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    mapped_ = ::sigaction(SIGBUS, &action, &g_previous_bus_action) == 0;
    if (!mapped_) g_window_in_use = false;
  }
  if (!mapped_) {
    std::size_t records = block_bytes / record_size_;
    if (records == 0) records = 1;
    buffer_.resize(records * record_size_);
    data_ = buffer_.data();
  }
}

RecordReader::~RecordReader() {
  if (!mapped_) return;
  Unmap();
  ::sigaction(SIGBUS, &g_previous_bus_action, nullptr);
  g_window_in_use = false;
}

void RecordReader::Unmap() {
  g_window_start = 0;
  g_window_end = 0;
  if (map_) ::munmap(map_, map_length_);
  map_ = nullptr;
  map_length_ = 0;
}

bool RecordReader::Refill() {
  if (mapped_) return RefillMapped();
  // Whatever is left is less than a record; it moves to the front and the read completes it.
  const std::size_t left = filled_ - position_;
  if (left > 0) std::memmove(buffer_.data(), buffer_.data() + position_, left);
  position_ = 0;
  filled_ = left;
  int dos_error = 0;
  const long n = file_.Read(std::span(buffer_).subspan(left), dos_error);
  if (n < 0) {
    error_ = dos_error;
    return false;
  }
  filled_ += static_cast<std::size_t>(n);
  if (filled_ < buffer_.size()) at_end_ = true;
  return true;
}

// Called whenever the window holds no whole record more. The file's size decides what comes
// next, looked at anew each time, so a file that the mailer cut short or made longer since the
// window was mapped ends, or goes on, where it now ends.
bool RecordReader::RefillMapped() {
  const std::uint64_t handed_out = offset_ + position_;  // whole records so far
  Unmap();
  struct stat st {};
  if (::fstat(file_.fd_, &st) != 0) {
    error_ = DosErrorFromErrno(errno, IoKind::kRead);
    return false;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < handed_out + record_size_) {
    // The end: clean on a record boundary, else a last record cut short (error 100). A file cut
    // below what was handed out gave zero bytes past its new end: records of no date.
    at_end_ = true;
    const bool on_boundary = size >= handed_out ? size == handed_out : size % record_size_ == 0;
    if (!on_boundary) error_ = kErrorShortRead;
    offset_ = handed_out;
    position_ = filled_ = 0;
    return false;
  }
  // Windows start on whole windows, which are whole pages and whole records.
  offset_ = handed_out / window_ * window_;
  position_ = static_cast<std::size_t>(handed_out - offset_);
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(window_, size - offset_));
  void* map =
      ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file_.fd_, static_cast<off_t>(offset_));
  if (map == MAP_FAILED) {
    if (handed_out == 0) {
      // This file cannot be mapped here: read it instead, from its start.
      ::sigaction(SIGBUS, &g_previous_bus_action, nullptr);
      g_window_in_use = false;
      mapped_ = false;
      offset_ = 0;
      position_ = filled_ = 0;
      buffer_.resize(std::max<std::size_t>(1, kBlockBytes / record_size_) * record_size_);
      data_ = buffer_.data();
      return Refill();
    }
    error_ = DosErrorFromErrno(errno, IoKind::kRead);
    return false;
  }
  ::madvise(map, length, MADV_SEQUENTIAL);
  map_ = map;
  map_length_ = length;
  data_ = static_cast<const std::uint8_t*>(map);
  g_window_start = reinterpret_cast<std::uintptr_t>(map);
  g_window_end = reinterpret_cast<std::uintptr_t>(map) + length;
  filled_ = length;
  return true;
}

bool RecordReader::HaveRecord() {
  if (error_ != 0) return false;
  if (filled_ - position_ >= record_size_) return true;
  if (mapped_) {
    if (at_end_ || !RefillMapped()) return false;
    return HaveRecord();  // a whole record now, or the buffered reads if mapping failed
  }
  if (!at_end_ && !Refill()) return false;
  if (filled_ - position_ >= record_size_) return true;
  // The end of the file: a clean one, or a last record cut short.
  if (filled_ > position_) error_ = kErrorShortRead;
  position_ = filled_;
  return false;
}

std::span<const std::uint8_t> RecordReader::Next() {
  if (!HaveRecord()) return {};
  const std::span<const std::uint8_t> record(data_ + position_, record_size_);
  position_ += record_size_;
  return record;
}

std::span<const std::uint8_t> RecordReader::NextRecords() {
  if (!HaveRecord()) return {};
  const std::size_t whole = (filled_ - position_) / record_size_ * record_size_;
  const std::span<const std::uint8_t> records(data_ + position_, whole);
  position_ += whole;
  return records;
}

}  // namespace tb
