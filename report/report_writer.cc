#include "report/report_writer.h"

#include "console/console.h"

namespace tb {

void WriteReports(Console& console, const ReportInput& input) {
  if (!input.quiet) return;
  for (int page = 0; page < 3; ++page) console.ProgressMark();
}

}  // namespace tb
