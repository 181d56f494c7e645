// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report_files.h"

#include "platform/file_system.h"
#include "platform/path_text.h"

namespace tb {

std::string ReportFileName(std::string_view display_dir, std::string_view program_name,
                           std::string_view extension) {
  std::string name(display_dir);
  name += kPathSeparator;
  name += program_name;
  name += '.';
  name += extension;
  return name;
}

void ReportFiles::Create(std::span<const ReportFormat* const> formats, std::string_view display_dir,
                         std::string_view program_name) {
  const std::string directory = BoardPathText(display_dir);
  for (const ReportFormat* format : formats) {
    files_.push_back(std::make_unique<TextFile>(format->number, *this));
    files_.back()->Create(ReportFileName(directory, program_name, format->extension));
  }
  for (const auto& file : files_) file->CheckCreated();
  for (std::size_t i = 0; i < formats.size(); ++i)
    writers_.push_back(formats[i]->make_writer(*files_[i]));
}

void ReportFiles::FlushPage() {
  for (const auto& file : files_) file->Flush();
}

void ReportFiles::Finish() {
  FlushPage();
  // Every file is made durable at once; a failure is that of the first file that failed, as if
  // they were synced in turn. None is renamed before all are on the disk.
  std::vector<OutputFile*> outputs;
  for (const auto& file : files_) outputs.push_back(&file->output());
  std::vector<int> sync_errors(outputs.size());
  SyncOutputFiles(outputs, sync_errors);
  for (std::size_t i = 0; i < files_.size(); ++i) files_[i]->CheckSynced(sync_errors[i]);
  for (const auto& file : files_) file->Close();
  const CommitFailure failure = CommitOutputFiles(outputs);
  if (failure.dos_error != 0)
    Fail(failure.dos_error, files_[failure.index]->PlaceOf(FileOperation::kRename));
}

void ReportFiles::Fail(int dos_error, Place place) {
  for (const auto& file : files_) file->output().Discard();
  exit_.IoError(dos_error, place);
}

}  // namespace tb
