// SPDX-License-Identifier: GPL-3.0-or-later
// The report files of one run, one for each report format, each with its format's writer: the
// display files side by side in the display directory, the web files in the web directory
// when one is set.
//
// Every file is written under a temporary name and replaces the file of its name only when all
// of them are complete, flushed, on disk and closed. After a failure anywhere the owner removes
// every temporary (Discard) before the run ends, so the previous run's report files stay exactly
// as they were.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "report/report_format.h"
#include "report/text_file.h"

namespace tb {

// DisplayDir, the separator (always inserted), program_name, ".", extension; an empty DisplayDir
// is the current directory (FileInDirectory).
std::string ReportFileName(std::string_view display_dir, std::string_view program_name,
                           std::string_view extension);

// Where the report files go.
struct ReportDirectories {
  std::string_view display_dir;  // DisplayDir of CONFIG.RA, code page 437
  std::string_view web_dir;      // a host path text (TALLYBOX_WEB_DIR); empty: no web files
};

class ReportFiles {
 public:
  ReportFiles() = default;
  ReportFiles(const ReportFiles&) = delete;
  ReportFiles& operator=(const ReportFiles&) = delete;

  // Names and creates the file of each format, in the order given, then makes the writers.
  // The formats of the web directory are left out when none is set. There is no test between
  // the creations: when any fails, all have been attempted and no writer is made; the status
  // is that of the first that failed.
  Status Create(std::span<const ReportFormat* const> formats, const ReportDirectories& directories,
                std::string_view program_name);

  // The formats' writers, in the order of the formats.
  std::span<const std::unique_ptr<FormatWriter>> writers() const { return writers_; }
  // The failure of a file, if one has failed (the first in the order of the formats); asked
  // after every step of every format, so it copies nothing.
  const Status& status() const;

  // The end of a page: flushes each file in turn, up to the first that fails.
  Status FlushPage();
  // The end of the last page: flushes, syncs and closes every file, then all take their names.
  Status Finish();
  // After a failure: removes every temporary, so that the names keep what they held.
  void Discard();
  // The directory of the file whose operation has the place, as a path text, for a failure's
  // detail; empty for a place of none of the files.
  const std::string& DirectoryOf(Place place) const;

 private:
  // The operation on each file in turn, up to the first that fails.
  Status InTurn(void (TextFile::*operation)());

  std::vector<std::unique_ptr<TextFile>> files_;
  std::vector<std::string> directories_;  // of each file
  std::vector<std::unique_ptr<FormatWriter>> writers_;
};

}  // namespace tb
