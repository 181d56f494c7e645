// SPDX-License-Identifier: GPL-3.0-or-later
// TALLYBOX.ASC: the reports as plain text, a line format without colours. Pages follow one
// another with no page-break character; the heading ends in its own CR LF, so that an empty
// line follows it.
#include "report/line_format.h"
#include "report/report_formats.h"

namespace tb {
namespace {

constexpr LineStyle kAscStyle{.page_start = "", .heading_end = "\r\n", .rule = '-', .tones = {}};

std::unique_ptr<FormatWriter> MakeAscWriter(TextFile& file) {
  return MakeLineWriter(file, kAscStyle);
}

}  // namespace

const ReportFormat kAscFormat{"ASC", 0, MakeAscWriter};

}  // namespace tb
