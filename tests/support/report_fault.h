// SPDX-License-Identifier: GPL-3.0-or-later
// The report fault library (tests/report/report_fault_shim.cc, whose header lists what it can
// do) preloaded into a run of the real binary.
#pragma once

#include <string>

#include "tests/support/run_binary.h"

namespace tb::testing {

struct ReportFault {
  std::string call;    // open, write, fsync, close or rename
  std::string name;    // a prefix of the report file names whose calls are counted
  int nth = 0;         // which of those calls fails (1 for the first)
  int error = 0;       // the errno it fails with
  int signal = 0;      // instead of failing: the signal it raises
  bool after = false;  // the signal comes right after the call instead of before it
};

inline void PreloadReportFault(RunOptions& options, const ReportFault& fault) {
  options.env["LD_PRELOAD"] = TALLYBOX_REPORT_FAULT_SHIM;
  options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  options.env["TB_FAULT_CALL"] = fault.call;
  options.env["TB_FAULT_NAME"] = fault.name;
  options.env["TB_FAULT_NTH"] = std::to_string(fault.nth);
  options.env["TB_FAULT_ERRNO"] = std::to_string(fault.error);
  if (fault.signal != 0) options.env["TB_FAULT_SIGNAL"] = std::to_string(fault.signal);
  if (fault.after) options.env["TB_FAULT_AFTER"] = "1";
}

}  // namespace tb::testing
