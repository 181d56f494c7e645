// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report_files.h"

#include "platform/file_system.h"
#include "platform/path_text.h"

namespace tb {

// Carries a run's report files from creation to their final names. Create opens a file for each
// format in use and then makes the writers; FlushPage follows each page, and Finish flushes,
// syncs, closes and renames. Failures of the single steps stay in each TextFile, where status()
// finds the first in format order, and Discard drops the temporaries.
std::string ReportFileName(std::string_view display_dir, std::string_view program_name,
                           std::string_view extension) {
  std::string name(program_name);
  name += '.';
  name += extension;
  return FileInDirectory(display_dir, name);
}

Status ReportFiles::Create(std::span<const ReportFormat* const> formats,
                           const ReportDirectories& directories, std::string_view program_name) {
  const std::string display_dir = BoardPathText(directories.display_dir);
  std::string web_name(program_name);
  for (char& c : web_name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Index i means the same format in used, files_, directories_ and writers_, so a skipped format
  // must be left out of all of them. This also needs files_ to be empty at the start.
  std::vector<const ReportFormat*> used;
  for (const ReportFormat* format : formats) {
    const bool web = format->directory == ReportDirectory::kWeb;
    if (web && directories.web_dir.empty()) continue;
    used.push_back(format);
    files_.push_back(std::make_unique<TextFile>(format->number));
    directories_.push_back(web ? std::string(directories.web_dir) : display_dir);
    files_.back()->Create(
        ReportFileName(directories_.back(), web ? web_name : program_name, format->extension));
  }
  if (Status failure = status(); !failure.ok()) return failure;
  // A writer gets a reference to its TextFile, which stays put because the vector holds pointers.
  for (std::size_t i = 0; i < used.size(); ++i)
    writers_.push_back(used[i]->make_writer(*files_[i]));
  return {};
}

const std::string& ReportFiles::DirectoryOf(Place place) const {
  // Static, so that the returned reference outlives the call.
  static const std::string kNone;
  for (std::size_t i = 0; i < files_.size(); ++i)
    for (std::uint32_t operation = 1; operation <= 6; ++operation)
      if (files_[i]->PlaceOf(static_cast<FileOperation>(operation)) == place)
        return directories_[i];
  return kNone;
}

const Status& ReportFiles::status() const {
  static const Status kNoFailure;
  for (const auto& file : files_)
    if (!file->status().ok()) return file->status();
  return kNoFailure;
}

Status ReportFiles::FlushPage() {
  return InTurn(&TextFile::Flush);
}

Status ReportFiles::Finish() {
  if (Status failure = FlushPage(); !failure.ok()) return failure;
  // Every file is made durable at once; a failure is that of the first file that failed, as if
  // they were synced in turn. None is renamed before all are on the disk.
  std::vector<OutputFile*> outputs;
  // Filled in the order of files_, so which() of a failed sync or commit is also the index of the
  // file here.
  for (const auto& file : files_) outputs.push_back(&file->output());
  if (const HostStatus synced = SyncOutputFiles(outputs); !synced.ok())
    files_[synced.which()]->Synced(synced.dos_error());
  if (Status failure = status(); !failure.ok()) return failure;
  // status() was clear just before, so a failure here comes from closing.
  if (Status failure = InTurn(&TextFile::Close); !failure.ok()) return failure;
  if (const HostStatus committed = CommitOutputFiles(outputs); !committed.ok())
    return Status::IoError(committed.dos_error(),
                           files_[committed.which()]->PlaceOf(FileOperation::kRename));
  return {};
}

Status ReportFiles::InTurn(void (TextFile::*operation)()) {
  for (const auto& file : files_) {
    ((*file).*operation)();
    // Tested after each file, so the files behind a failed one are left untouched.
    if (Status failure = file->status(); !failure.ok()) return failure;
  }
  return {};
}

void ReportFiles::Discard() {
  // Unlike InTurn, this goes through all files whatever their status.
  for (const auto& file : files_) file->output().Discard();
}

}  // namespace tb
