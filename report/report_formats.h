// SPDX-License-Identifier: GPL-3.0-or-later
// The report formats of the product: the display files TALLYBOX.ASC (asc_format.cc) and
// TALLYBOX.ANS (ans_format.cc), and, when a web directory is set, the web page tallybox.html
// (html_format.cc) and the data for scripts tallybox.json (json_format.cc); in the order in
// which their files are created, written, synced, closed and take their names, and in which a
// failure of theirs is reported.
#pragma once

#include <span>

#include "report/report_format.h"

namespace tb {

extern const ReportFormat kAscFormat;
extern const ReportFormat kAnsFormat;
extern const ReportFormat kHtmlFormat;
extern const ReportFormat kJsonFormat;

inline constexpr const ReportFormat* kReportFormats[] = {&kAscFormat, &kAnsFormat, &kHtmlFormat,
                                                         &kJsonFormat};

}  // namespace tb
