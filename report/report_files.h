// SPDX-License-Identifier: GPL-3.0-or-later
// The report files of one run, one for each report format, side by side in the display
// directory, each with its format's writer, and the one routine that ends the run when any of
// them fails.
//
// Every file is written under a temporary name and replaces the file of its name only when all
// of them are complete, flushed, on disk and closed. A failure anywhere removes every temporary
// before the run ends, so the previous run's report files stay exactly as they were.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_events.h"
#include "report/report_format.h"
#include "report/text_file.h"

namespace tb {

// DisplayDir, the separator (always inserted), ProgramName, ".", extension.
std::string ReportFileName(std::string_view display_dir, std::string_view program_name,
                           std::string_view extension);

class ReportFiles final : public FailureRoutine {
 public:
  // Every failure ends the run through `exit`, after every temporary is removed.
  explicit ReportFiles(IoErrorExit& exit) : exit_(exit) {}
  ReportFiles(const ReportFiles&) = delete;
  ReportFiles& operator=(const ReportFiles&) = delete;

  // Names and creates the file of each format, in the order given, and makes its writer. There
  // is no test between the creations: when any fails the run ends after all of them, before a
  // byte is written, with the failure of the first that failed.
  void Create(std::span<const ReportFormat* const> formats, std::string_view display_dir,
              std::string_view program_name);

  // The formats' writers, in the order of the formats.
  std::span<const std::unique_ptr<FormatWriter>> writers() const { return writers_; }

  // The end of a page: flushes each file in turn.
  void FlushPage();
  // The end of the last page: flushes, syncs and closes every file, then all take their names.
  void Finish();

  [[noreturn]] void Fail(int dos_error, Place place) override;

 private:
  IoErrorExit& exit_;
  std::vector<std::unique_ptr<TextFile>> files_;
  std::vector<std::unique_ptr<FormatWriter>> writers_;
};

}  // namespace tb
