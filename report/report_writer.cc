// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/report_writer.h"

#include "base/text.h"
#include "report/callers_page.h"
#include "report/mail_pages.h"
#include "report/page_frame.h"
#include "report/report_files.h"

namespace tb {

void WriteReports(RunEvents& run, const ReportInput& input) {
  // The first mark stands for the first page and comes before anything is created.
  if (input.quiet) run.ProgressMark();
  const Headings headings = BuildHeadings(input.is286, input.version);
  const std::string bbs_name = ShownText(input.bbs_name);
  ReportFiles files(run);
  files.Create(input.display_dir, input.program_name);

  WriteCallersPage(files, headings, bbs_name, *input.callers);
  files.FlushPage();
  if (input.quiet) run.ProgressMark();

  WriteInboundPage(files, headings, bbs_name, *input.mail);
  files.FlushPage();
  if (input.quiet) run.ProgressMark();

  WriteOutboundPage(files, headings, bbs_name, *input.mail);
  files.Finish();
}

}  // namespace tb
