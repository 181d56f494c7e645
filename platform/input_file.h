// SPDX-License-Identifier: GPL-3.0-or-later
// Input files of the board and the mailer, as the readers see them: one read-only open attempt
// in a DOS open mode, which fails when the system refuses the open or when another program
// holds the file (on POSIX a flock exclusive lock or a write lock over any part of it; on
// Windows an open that shares nothing or a LockFileEx lock), and readers that hand the file out
// as whole fixed-size records from large reads, also of files that another program may be
// writing meanwhile. Every input is opened sharing everything with the board's and the mailer's
// programs, so they can go on writing, renaming and shortening it. Nothing here ever writes,
// truncates or locks an input file; the lock test releases its probe at once. The same on every
// host, over the host's primitives (host_files.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "platform/host_status.h"

namespace tb {

// DOS open mode bytes: read access, deny none (with SHARE) and read access, compatibility mode.
inline constexpr std::uint8_t kOpenReadDenyNone = 0x40;
inline constexpr std::uint8_t kOpenReadCompatibility = 0x00;
// The DOS error of an open refused because another program holds the file.
inline constexpr int kDosSharingViolation = 32;

// An open input file; closed when destroyed (or by Close, which reports the outcome).
class InputFile {
 public:
  bool is_open() const { return handle_.is_open(); }
  // True when the page cache holds the `length` bytes from `offset` (a multiple of the page
  // size), so that reading them costs no disk access. Reads nothing from the disk. False where
  // the host cannot tell it cheaply (Windows).
  bool Cached(std::uint64_t offset, std::size_t length) const;
  // The failed open attempt that made this closed file; success otherwise.
  const HostStatus& open_status() const { return open_status_; }
  std::uint8_t open_mode() const { return open_mode_; }

  // Fills `buffer` from the current position as far as the file reaches: `got` is the number
  // of bytes read (less than the buffer only at the end of the file).
  HostStatus Read(std::span<std::uint8_t> buffer, std::size_t& got);
  // As Read, from the file offset `at`, leaving the current position as it is.
  HostStatus ReadAt(std::span<std::uint8_t> buffer, std::uint64_t at, std::size_t& got);
  // The close's status. The file is closed afterwards either way.
  HostStatus Close();

 private:
  friend InputFile TryOpenInput(std::string_view path_text, std::uint8_t open_mode);
  friend class RecordReader;
  host::Handle handle_;
  HostStatus open_status_;
  std::uint8_t open_mode_ = 0;
};

// One open attempt of a path text (see platform/file_system.h). A file that is not a regular
// file, or that another process holds, fails the attempt like a refused open.
InputFile TryOpenInput(std::string_view path_text, std::uint8_t open_mode);

// Hands out an input file as whole records of one size, many records per system call.
// After the last whole record, a partial one is error 100; a failed read is its status.
//
// A reader copies the file into its block with read(). A snapshot reader (for the history
// files, which the mailer may be writing) reads the file as it was when first read: never past
// the size taken then (records appended later belong to the next run). When that size ends
// inside a record, the size is looked at again (kPartialRecordLooks times,
// kPartialRecordPauseMs apart) for the writer to complete it; a record completed is read, one
// still partial is error 100. A file cut shorter meanwhile ends where it now ends (cut() tells),
// with error 100 when that end is inside a record, after the same looks.
//
// The records of a snapshot reader's block were read while the mailer may have been writing
// them; they are fit for a quick look only (a date test). Whatever is kept is first copied with
// CopyOut, which reads it again from the file until a read agrees with the copy, and says
// whether the file still holds it.
//
// A long file can be read on several threads at once, each part by a snapshot reader of its own
// (a Part: the whole records from a record boundary up to another one, or up to the size the
// whole-file reader took at its first read, for the last part). A part reader follows the rules
// above with its part's end in place of that size: only the last part looks again for a partial
// last record; a cut under any part ends that part where the file now ends, as it ends the
// whole-file reader.
class RecordReader {
 public:
  // The usual read block: a little over 256 KiB, a whole number of records. A snapshot reader
  // of a short file reads it in about kShortFileReads blocks of at least kLeastBlockBytes
  // instead: every page of a block is touched once the file fills it, and a fresh page costs
  // more than a read.
  static constexpr std::size_t kBlockBytes = 256 * 1024;
  static constexpr std::size_t kLeastBlockBytes = 64 * 1024;
  static constexpr std::size_t kShortFileReads = 16;
  // Parts start at multiples of kPartAlignBytes of the file (the page cache's large pages).
  static constexpr std::uint64_t kPartAlignBytes = 2 * 1024 * 1024;
  static constexpr int kPartialRecordLooks = 3;
  // How often CopyOut reads records again that changed while they were read.
  static constexpr int kStableCopyTries = 8;
  static constexpr unsigned kPartialRecordPauseMs = 50;
  enum class Mode { kBuffered, kSnapshot };
  struct Part {
    std::uint64_t start = 0;  // a record boundary
    std::uint64_t end = 0;    // a record boundary, or the size taken for the last part
  };

  RecordReader(InputFile& file, std::size_t record_size, std::size_t block_bytes = kBlockBytes,
               Mode mode = Mode::kBuffered);
  // A snapshot reader of one part of the file.
  RecordReader(InputFile& file, std::size_t record_size, Part part);
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The next record, or an empty span at the end of the file or on an error; then `error()`
  // tells which (0 at a clean end).
  std::span<const std::uint8_t> Next();
  // The next whole records, as many as the block holds (a multiple of the record size), or an
  // empty span as Next gives one. For scanning long files without a call per record.
  std::span<const std::uint8_t> NextRecords();
  // Copies runs of `each` bytes of the span last handed out, starting at `starts` (in file
  // order), to `to`, one after another, as one version of them: they are read again from the
  // file (all in one read) until a read agrees with the copies, at most kStableCopyTries times.
  // Answers how many of them, from the first, the file holds: all, or fewer when the file now
  // ends before the next one or a read failed, and then the reader is at its end with `error()`
  // telling which (0 or 100 for a file cut short there, the read error, and then none counts).
  // A reader that is no snapshot reader copies them as its block holds them.
  std::size_t CopyOut(std::span<const std::uint8_t* const> starts, std::size_t each,
                      std::uint8_t* to);
  // CopyOut of the one run `from`: true when the copy holds the file's bytes.
  bool CopyOut(std::span<const std::uint8_t> from, std::uint8_t* to);
  // How the reader ended: success at a clean end (and while it reads), error 100 for a
  // partial record, or the failure of a read or of a look at the file's size.
  const HostStatus& status() const { return status_; }
  // Its DOS error number, 0 for success.
  int error() const { return status_.dos_error(); }
  // The size taken at the first read (of a snapshot reader of the whole file, once it has read).
  std::uint64_t size_taken() const { return limit_; }
  // True once the reader has ended where the file was cut shorter under it.
  bool cut() const { return cut_; }

 private:
  // A buffer whose bytes are left unset until a read fills them, so that a long one costs only
  // the pages that the reads reach.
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

  bool HaveRecord();
  void MakeBlock();
  bool Refill();
  bool CurrentSize(std::uint64_t& size);
  bool TakeSize();
  void AwaitPartialRecord(std::uint64_t record_start);
  void EndCut();

  InputFile& file_;
  std::size_t record_size_;
  std::size_t block_bytes_;
  Buffer buffer_;  // the current block, made at the first read
  Buffer again_;   // CopyOut's second read
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  bool at_end_ = false;
  HostStatus status_;
  bool snapshot_ = false;  // never past the size taken at the first read
  bool have_limit_ = false;
  bool awaited_ = false;
  bool cut_ = false;
  std::uint64_t limit_ = 0;  // that size, or the part's end
  std::uint64_t begin_ = 0;  // file offset of the first record handed out
  std::uint64_t read_ = 0;   // bytes read so far from begin_
};

}  // namespace tb
