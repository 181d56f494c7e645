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

void ReportFiles::Create(std::string_view display_dir, std::string_view program_name) {
  directory_ = BoardPathText(display_dir);
  asc_.Create(ReportFileName(directory_, program_name, "ASC"));
  ans_.Create(ReportFileName(directory_, program_name, "ANS"));
  asc_.CheckCreated();
  ans_.CheckCreated();
}

void ReportFiles::FlushPage() {
  asc_.Flush();
  ans_.Flush();
}

void ReportFiles::Finish() {
  FlushPage();
  // Both files are made durable at once; a failure is that of the .ASC file first, as if they
  // were synced in turn. Neither is renamed before both are on the disk.
  OutputFile* const files[] = {&asc_.output(), &ans_.output()};
  int sync_errors[2] = {};
  SyncOutputFiles(files, sync_errors);
  asc_.CheckSynced(sync_errors[0]);
  ans_.CheckSynced(sync_errors[1]);
  asc_.Close();
  ans_.Close();
  const CommitFailure failure = CommitOutputFiles(files);
  if (failure.dos_error != 0)
    Fail(failure.dos_error, failure.index == 0 ? kAscPlaces.rename : kAnsPlaces.rename);
}

void ReportFiles::Fail(int dos_error, Place place) {
  asc_.output().Discard();
  ans_.output().Discard();
  exit_.IoError(dos_error, place, FailureDetail::At(directory_));
}

}  // namespace tb
