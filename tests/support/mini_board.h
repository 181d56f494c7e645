// SPDX-License-Identifier: GPL-3.0-or-later
// A minimal board for end-to-end runs: a CONFIG.RA with the five fields the program uses,
// empty history files, a display directory. Written byte by byte here, independent of the
// program's readers.
#pragma once

#include <map>
#include <string>

#include "tests/support/run_binary.h"

namespace tb::testing {

struct MiniBoard {
  std::string bbs_name = "The Example BBS";
  std::string sysop_name = "Sysop";
  unsigned char exclude_sysop = 0;
  bool write_lastcall_dir = true;

  // Writes root/RA/CONFIG.RA, root/FD/INBOUND.HIS and OUTBOUND.HIS (empty), root/TXT/ and
  // returns the environment for a run (RA, TALLYSYS, PATH).
  std::map<std::string, std::string> WriteTo(const std::string& root) const;
};

// A 6331-byte CONFIG.RA record with the given counted-string fields.
std::string ConfigRecord(const std::string& display_dir, const std::string& last_call_dir,
                         const std::string& bbs_name, const std::string& sysop_name,
                         unsigned char exclude_sysop);

}  // namespace tb::testing
