// SPDX-License-Identifier: GPL-3.0-or-later
// The two report files of one run, TALLYBOX.ASC (plain) and TALLYBOX.ANS (ANSI colours), side
// by side in the display directory, and the one routine that ends the run when either fails.
//
// Both are written under temporary names and replace the files of those names only when both
// are complete, flushed, on disk and closed. A failure anywhere removes both temporaries before
// the run ends, so the previous run's report files stay exactly as they were.
#pragma once

#include <string>
#include <string_view>

#include "base/run_events.h"
#include "report/text_file.h"

namespace tb {

// DisplayDir, the separator (always inserted), ProgramName, ".", extension.
std::string ReportFileName(std::string_view display_dir, std::string_view program_name,
                           std::string_view extension);

class ReportFiles final : public FailureRoutine {
 public:
  // Every failure ends the run through `exit`, after both temporaries are removed.
  explicit ReportFiles(IoErrorExit& exit) : exit_(exit) {}

  // Names and creates the .ASC file, then the .ANS file. There is no test between the two
  // creations: when either fails the run ends after both, before a byte is written.
  void Create(std::string_view display_dir, std::string_view program_name);

  TextFile& asc() { return asc_; }
  TextFile& ans() { return ans_; }

  // The end of a page: flushes the .ASC file, then the .ANS file.
  void FlushPage();
  // The end of the last page: flushes, syncs and closes both, then both take their names.
  void Finish();

  [[noreturn]] void Fail(int dos_error, Place place) override;

 private:
  IoErrorExit& exit_;
  std::string directory_;  // the display directory as a path text, for a failure's detail
  TextFile asc_{kAscPlaces, *this};
  TextFile ans_{kAnsPlaces, *this};
};

}  // namespace tb
