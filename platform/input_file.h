// SPDX-License-Identifier: GPL-3.0-or-later
// Input files of the board and the mailer, as the readers see them: one read-only open attempt
// in a DOS open mode, which fails when the system refuses the open or when another program
// holds the file (a flock exclusive lock or a write lock over any part of it), and readers that
// hand the file out as whole fixed-size records, from large buffered reads or from mapped
// windows (for files another program may be writing meanwhile). Nothing here ever writes,
// truncates or locks an input file; the lock test releases its probe at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tb {

// DOS open mode bytes: read access, deny none (with SHARE) and read access, compatibility mode.
inline constexpr std::uint8_t kOpenReadDenyNone = 0x40;
inline constexpr std::uint8_t kOpenReadCompatibility = 0x00;
// The DOS error of an open refused because another program holds the file.
inline constexpr int kDosSharingViolation = 32;

// An open input file; closed when destroyed (or by Close, which reports the outcome).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // True when the page cache holds the `length` bytes from `offset` (a multiple of the page
  // size), so that reading them costs no disk access. Reads nothing from the disk.
  bool Cached(std::uint64_t offset, std::size_t length) const;
  // The DOS error of the failed open attempt that made this closed file, else 0.
  int open_error() const { return open_error_; }
  std::uint8_t open_mode() const { return open_mode_; }

  // Fills `buffer` from the current position as far as the file reaches. Returns the number of
  // bytes read (less than the buffer only at the end of the file), or -1 with `dos_error` set.
  long Read(std::span<std::uint8_t> buffer, int& dos_error);
  // As Read, from the file offset `at`, leaving the current position as it is.
  long ReadAt(std::span<std::uint8_t> buffer, std::uint64_t at, int& dos_error);
  // 0, or the DOS error of the close. The file is closed afterwards either way.
  int Close();

 private:
  friend InputFile TryOpenInput(std::string_view path_text, std::uint8_t open_mode);
  friend class RecordReader;
  int fd_ = -1;
  int open_error_ = 0;
  std::uint8_t open_mode_ = 0;
};

// One open attempt of a path text (see platform/file_system.h). A file that is not a regular
// file, or that another process holds, fails the attempt like a refused open.
InputFile TryOpenInput(std::string_view path_text, std::uint8_t open_mode);

// Hands out an input file as whole records of one size, many records per system call.
// After the last whole record, a partial one is error 100; a failed read is its DOS error.
//
// A buffered reader copies the file into its block with read(). A mapped reader (for the long
// history files, which the mailer may be writing) maps the file window by window instead, and
// reads the file as it was when first read: never past the size taken then (records appended
// later belong to the next run). When that size ends inside a record, the size is looked at
// again (kPartialRecordLooks times, kPartialRecordPauseMs apart) for the writer to complete it;
// a record completed is read, one still partial is error 100. A file cut shorter meanwhile ends
// where it now ends: the part of the window past the new end reads as zero bytes (records of no
// date), and the reader then stops there, with error 100 when that end is inside a record. A
// page that cannot be read (an I/O error under the mapping) also reads as zeros, and the reader
// then fails with the read error (30), never an end of file. Where the host cannot map the
// file, it reads it buffered, with the same size rules.
//
// The mapped bytes that NextRecords hands out may change under the caller at any moment; they
// are fit for a quick look only (a date test). Whatever is kept is first copied with CopyOut,
// which says whether the copy holds the file's bytes. One mapped reader per thread at a time: a
// second one on the same thread reads buffered.
//
// A long file can be read on several threads at once, each part by a mapped reader of its own
// on its thread (a Part: the whole records from a record boundary up to another one, or up to
// the size the whole-file reader took at its first read, for the last part). A part reader
// follows the rules above with its part's end in place of that size: only the last part looks
// again for a partial last record; a cut under any part ends that part where the file now ends
// (cut() tells), as it ends the whole-file reader.
class RecordReader {
 public:
  // The usual read block: a little over 256 KiB, a whole number of records.
  static constexpr std::size_t kBlockBytes = 256 * 1024;
  // Mapped windows start at multiples of kMapAlignBytes of the file and reach kMapWindowBytes
  // (kPartWindowBytes for a part reader, so that the windows of all the parts of the two
  // history files take little memory at once)
  // further, plus the rest of the record that crosses that mark.
  static constexpr std::uint64_t kMapAlignBytes = 2 * 1024 * 1024;
  static constexpr std::uint64_t kMapWindowBytes = 4 * 1024 * 1024;
  static constexpr std::uint64_t kPartWindowBytes = 2 * 1024 * 1024;
  // A window reaches at least to the next multiple of kMapAlignBytes, so each one goes further.
  static_assert(kPartWindowBytes >= kMapAlignBytes && kMapWindowBytes >= kMapAlignBytes);
  static constexpr int kPartialRecordLooks = 3;
  // How often CopyOut copies a record again that changed while it was copied.
  static constexpr int kStableCopyTries = 8;
  static constexpr unsigned kPartialRecordPauseMs = 50;
  enum class Mode { kBuffered, kMapped };
  struct Part {
    std::uint64_t start = 0;  // a record boundary
    std::uint64_t end = 0;    // a record boundary, or the size taken for the last part
  };

  RecordReader(InputFile& file, std::size_t record_size, std::size_t block_bytes = kBlockBytes,
               Mode mode = Mode::kBuffered);
  // A mapped reader of one part of the file (read buffered where it cannot be mapped).
  RecordReader(InputFile& file, std::size_t record_size, Part part);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The next record, or an empty span at the end of the file or on an error; then `error()`
  // tells which (0 at a clean end).
  std::span<const std::uint8_t> Next();
  // The next whole records, as many as the block or window holds (a multiple of the record
  // size), or an empty span as Next gives one. For scanning long files without a call per record.
  std::span<const std::uint8_t> NextRecords();
  // Copies runs of `each` bytes of the span last handed out, starting at `starts` (in file
  // order), to `to`, one after another, each as one version of it: bytes that another program
  // rewrites during the copy are copied again until copy and file agree (at most
  // kStableCopyTries times). The file's size is looked at once, before the copies, for them all.
  // Answers how many of them, from the first, hold the file's bytes: all, or fewer when the file
  // ended under the mapping before the next one or a page could not be read, and then the reader
  // is at its end with `error()` telling which (0 or 100 for a file cut short there, 30 for an
  // unreadable page, and then none counts).
  std::size_t CopyOut(std::span<const std::uint8_t* const> starts, std::size_t each,
                      std::uint8_t* to);
  // CopyOut of the one run `from`: true when the copy holds the file's bytes.
  bool CopyOut(std::span<const std::uint8_t> from, std::uint8_t* to);
  int error() const { return error_; }
  bool mapped() const { return mapped_; }
  // The size taken at the first read (of a mapped reader of the whole file, once it has read).
  std::uint64_t size_taken() const { return limit_; }
  // True once the reader has ended where the file was cut shorter under it.
  bool cut() const { return cut_; }

 private:
  bool HaveRecord();
  bool Refill();
  bool RefillBuffered();
  void CopyOutBuffered(std::span<const std::uint8_t> from, std::uint8_t* to);
  bool RefillMapped();
  void Unmap();
  bool CurrentSize(std::uint64_t& size);
  bool TakeSize();
  void AwaitPartialRecord(std::uint64_t record_start);
  void EndCut();

  InputFile& file_;
  std::size_t record_size_;
  // The read buffer: its bytes are left unset until a read fills them, so that a long buffer
  // costs only the pages that the reads reach.
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    void resize(std::size_t n) {
      bytes = std::make_unique_for_overwrite<std::uint8_t[]>(n);
      size = n;
    }
    std::uint8_t* data() { return bytes.get(); }
    std::span<std::uint8_t> span() { return {bytes.get(), size}; }
  };
  Buffer buffer_;
  const std::uint8_t* data_ = nullptr;  // the current block: buffer_ or the mapped window
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  bool at_end_ = false;
  int error_ = 0;
  bool mapped_ = false;
  bool snapshot_ = false;  // never past the size taken at the first read
  bool have_limit_ = false;
  bool awaited_ = false;
  bool cut_ = false;
  std::uint64_t limit_ = 0;  // that size, or the part's end
  std::uint64_t begin_ = 0;  // file offset of the first record handed out
  std::uint64_t window_bytes_ = kMapWindowBytes;
  std::uint64_t read_ = 0;    // bytes read so far from begin_ (buffered)
  std::uint64_t offset_ = 0;  // file offset of the current window
  void* map_ = nullptr;
  std::size_t map_length_ = 0;
};

}  // namespace tb
