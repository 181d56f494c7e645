// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/dos_error.h"
#include "platform/file_system.h"
#include "platform/system.h"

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

namespace {

// Fills `buffer` with one read call after another (`read_some` answers as read(2) does) until it
// is full or the file ends. The number of bytes, or -1 with `dos_error` set.
template <typename ReadSome>
long ReadFully(int fd, std::span<std::uint8_t> buffer, int& dos_error, ReadSome read_some) {
  if (fd < 0) {
    dos_error = kErrorFileNotOpen;
    return -1;
  }
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t n = read_some(buffer.data() + total, buffer.size() - total, total);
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

}  // namespace

long InputFile::Read(std::span<std::uint8_t> buffer, int& dos_error) {
  return ReadFully(fd_, buffer, dos_error, [this](std::uint8_t* to, std::size_t n, std::size_t) {
    return ::read(fd_, to, n);
  });
}

long InputFile::ReadAt(std::span<std::uint8_t> buffer, std::uint64_t at, int& dos_error) {
  return ReadFully(fd_, buffer, dos_error,
                   [this, at](std::uint8_t* to, std::size_t n, std::size_t done) {
                     return ::pread(fd_, to, n, static_cast<off_t>(at + done));
                   });
}

bool InputFile::Cached(std::uint64_t offset, std::size_t length) const {
  if (fd_ < 0 || length == 0) return false;
  // A read that may not wait for the disk reads only what the page cache holds.
  std::vector<std::uint8_t> bytes(length);
  iovec into{bytes.data(), length};
  ssize_t n;
  do {
    n = ::preadv2(fd_, &into, 1, static_cast<off_t>(offset), RWF_NOWAIT);
  } while (n < 0 && errno == EINTR);
  if (n >= 0 || errno == EAGAIN) return n == static_cast<ssize_t>(length);
  // A file system that cannot read so: ask which pages are resident (this tells the page cache
  // only for a file that this process owns or may write, else the pages that it has mapped).
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(offset));
  if (map == MAP_FAILED) return false;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((length + page - 1) / page);
  bool cached = ::mincore(map, length, resident.data()) == 0;
  for (const unsigned char pages : resident) cached = cached && (pages & 1) != 0;
  ::munmap(map, length);
  return cached;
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

constexpr std::uint64_t kNoFault = ~std::uint64_t{0};
constexpr int kMapFlags = 0;

// The window of this thread's mapped reader that the bus-error handler may patch. Touching a
// mapped page raises SIGBUS when the page lies past the file's end (the mailer packed the
// file) or when it cannot be read (an I/O error). The handler, which runs on the thread that
// touched the page, puts zero pages over the rest of the window, so the access reads zeros,
// and notes where and why: the reader then ends the file there, or fails with the read error.
struct MappedWindow {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<int> fd{-1};
  std::atomic<std::uint64_t> file_offset{0};  // of `start`
  // A page inside the file's size that faulted once: it is taken once more before it counts as
  // unreadable, since a file cut and made longer again at that moment reads fine the next time.
  std::atomic<std::uintptr_t> retried_page{0};
  std::atomic<std::uint64_t> fault_at{kNoFault};  // file offset of the first page patched
  std::atomic<bool> read_fault{false};            // that page was inside the file: unreadable
  bool in_use = false;
};
thread_local MappedWindow t_window;

std::uintptr_t g_page_size = 4096;
std::mutex g_bus_mutex;
int g_bus_users = 0;  // mapped readers alive, over all threads; the handler stays while any is
struct sigaction g_previous_bus_action;

extern "C" void OnBusError(int, siginfo_t* info, void*) {
  MappedWindow& w = t_window;
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t start = w.start.load();
  const std::uintptr_t end = w.end.load();
  if (at >= start && at < end) {
    const std::uintptr_t page = at & ~(g_page_size - 1);
    const std::uint64_t file_page = w.file_offset.load() + (page - start);
    struct stat st {};
    const bool past_end =
        ::fstat(w.fd.load(), &st) == 0 && file_page >= static_cast<std::uint64_t>(st.st_size);
    if (!past_end && w.retried_page.exchange(page) != page) return;  // taken once more
    if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      if (file_page < w.fault_at.load()) w.fault_at = file_page;
      if (!past_end) w.read_fault = true;
      return;
    }
  }
  // Not a mapped history page: the fault is taken again with the disposition found before.
  ::sigaction(SIGBUS, &g_previous_bus_action, nullptr);
}

bool StartBusHandler() {
  const std::lock_guard lock(g_bus_mutex);
  if (g_bus_users == 0) {
    g_page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &g_previous_bus_action) != 0) return false;
  }
  ++g_bus_users;
  return true;
}

void StopBusHandler() {
  const std::lock_guard lock(g_bus_mutex);
  if (--g_bus_users == 0) ::sigaction(SIGBUS, &g_previous_bus_action, nullptr);
}

void PauseForWriter() {
  Delay(RecordReader::kPartialRecordPauseMs);
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit) {
  return (value + unit - 1) / unit * unit;
}

}  // namespace

RecordReader::RecordReader(InputFile& file, std::size_t record_size, std::size_t block_bytes,
                           Mode mode)
    : file_(file), record_size_(record_size == 0 ? 1 : record_size) {
  if (mode == Mode::kMapped) {
    snapshot_ = true;
    // One mapped reader per thread: a second one in the same thread reads buffered.
    if (!t_window.in_use && StartBusHandler()) {
      t_window.in_use = true;
      mapped_ = true;
    }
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
  t_window.in_use = false;
  StopBusHandler();
}

void RecordReader::Unmap() {
  t_window.start = 0;
  t_window.end = 0;
  t_window.fault_at = kNoFault;
  t_window.read_fault = false;
  t_window.retried_page = 0;
  if (map_) ::munmap(map_, map_length_);
  map_ = nullptr;
  map_length_ = 0;
}

bool RecordReader::CurrentSize(std::uint64_t& size) {
  struct stat st {};
  if (::fstat(file_.fd_, &st) != 0) {
    error_ = DosErrorFromErrno(errno, IoKind::kRead);
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// The file was cut under the mapping: it ends where it now ends (never past the size taken),
// with error 100 when that is inside a record, which the mailer may still be writing: the size
// is looked at again, as for a last record that was partial at the first read.
void RecordReader::EndCut() {
  at_end_ = true;
  cut_ = true;
  position_ = filled_ = 0;
  Unmap();
  auto inside_a_record = [&](std::uint64_t size) {
    const std::uint64_t end = std::min(size, limit_);
    return end % record_size_ != 0 && size < RoundUp(end, record_size_);
  };
  std::uint64_t size = 0;
  for (int look = 0; look < kPartialRecordLooks; ++look) {
    if (!CurrentSize(size)) return;
    if (!inside_a_record(size)) return;
    PauseForWriter();
  }
  error_ = kErrorShortRead;
}

bool RecordReader::Refill() {
  return mapped_ ? RefillMapped() : RefillBuffered();
}

// Called whenever the window holds no whole record more. The run reads the file as it was at
// the first window: never past the size taken then, and to its current end when the mailer has
// cut it shorter since. Windows start at multiples of kMapAlignBytes (so the page cache's large
// pages are mapped whole) and reach a little past kMapWindowBytes, to the end of the record
// that crosses that mark.
bool RecordReader::RefillMapped() {
  const std::uint64_t handed_out = offset_ + position_;  // whole records so far
  const bool faulted = t_window.fault_at.load() != kNoFault;
  const bool read_fault = t_window.read_fault.load();
  Unmap();
  if (read_fault) {
    error_ = kErrorReadFault;
    at_end_ = true;
    return false;
  }
  if (faulted) {
    // Cut under the last window: the file ends where it now ends.
    offset_ = handed_out;
    EndCut();
    return false;
  }
  if (!TakeSize()) return false;
  std::uint64_t size = 0;
  if (!CurrentSize(size)) return false;
  std::uint64_t end = std::min(size, limit_);
  if (end == limit_ && handed_out < limit_ && limit_ < handed_out + record_size_) {
    AwaitPartialRecord(handed_out);
    if (!CurrentSize(size)) return false;
    end = std::min(size, limit_);
  }
  if (end < handed_out + record_size_) {
    // The end. A file cut shorter since the size was taken ends where it now ends (bytes past
    // its new end in the last window read as zeros: records of no date).
    offset_ = handed_out;
    if (size < limit_) {
      EndCut();
      return false;
    }
    // Else at the size taken: clean on a record boundary, else a last record cut short.
    at_end_ = true;
    if (end != handed_out) error_ = kErrorShortRead;
    position_ = filled_ = 0;
    return false;
  }
  offset_ = handed_out / kMapAlignBytes * kMapAlignBytes;
  position_ = static_cast<std::size_t>(handed_out - offset_);
  const std::uint64_t hand_end =
      std::min(end / record_size_ * record_size_, RoundUp(offset_ + window_bytes_, record_size_));
  const std::uint64_t map_end = std::min(RoundUp(hand_end, g_page_size), RoundUp(end, g_page_size));
  const auto length = static_cast<std::size_t>(map_end - offset_);
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | kMapFlags, file_.fd_,
                     static_cast<off_t>(offset_));
  if (map == MAP_FAILED) {
    if (handed_out == begin_) {
      // This file cannot be mapped here: read it instead, from the start of the part, up to the
      // same end.
      t_window.in_use = false;
      StopBusHandler();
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
  t_window.fd = file_.fd_;
  t_window.file_offset = offset_;
  t_window.start = reinterpret_cast<std::uintptr_t>(map);
  t_window.end = reinterpret_cast<std::uintptr_t>(map) + length;
  filled_ = static_cast<std::size_t>(hand_end - offset_);
  return true;
}

std::size_t RecordReader::CopyOut(std::span<const std::uint8_t* const> starts, std::size_t each,
                                  std::uint8_t* to) {
  if (!mapped_) {
    for (std::size_t k = 0; k < starts.size(); ++k)
      CopyOutBuffered(std::span(starts[k], each), to + k * each);
    return starts.size();
  }
  if (starts.empty()) return 0;
  auto offset_of = [&](std::size_t k) {
    return offset_ + static_cast<std::uint64_t>(starts[k] - data_);
  };
  // A run that the file does not hold whole now is one the mailer is still appending (after a
  // pack cut the file below it): its bytes may be half there, so the file ends there, as a file
  // cut shorter does. The size is written after the bytes, so a run inside it is whole. One look
  // serves the few runs that are copied right after it.
  std::uint64_t size = 0;
  if (!CurrentSize(size)) return 0;
  std::size_t whole = 0;
  while (whole < starts.size() && offset_of(whole) + each <= size) ++whole;
  for (std::size_t k = 0; k < whole; ++k) {
    const std::uint8_t* from = starts[k];
    std::uint8_t* copy = to + k * each;
    std::memcpy(copy, from, each);
    // A run that another program rewrites at this moment can be copied half old and half new:
    // it is copied again until the copy and the file agree, so that it is one version.
    for (int again = 0; again < kStableCopyTries && std::memcmp(copy, from, each) != 0; ++again)
      std::memcpy(copy, from, each);
  }
  // The copies above may have raised the bus-error handler, on this thread.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::size_t kept = whole;
  if (const std::uint64_t fault_at = t_window.fault_at.load(); fault_at != kNoFault) {
    if (t_window.read_fault.load()) {
      error_ = kErrorReadFault;
      at_end_ = true;
      position_ = filled_ = 0;
      Unmap();
      return 0;
    }
    // The file was cut: bytes before the first patched page and inside the file's current size
    // are as the file held them; anything else ends the file where it now ends.
    if (!CurrentSize(size)) return 0;
    const std::uint64_t good_end = std::min({fault_at, size, limit_});
    kept = 0;
    while (kept < whole && offset_of(kept) + each <= good_end) ++kept;
  }
  if (kept < starts.size()) EndCut();
  return kept;
}

}  // namespace tb
