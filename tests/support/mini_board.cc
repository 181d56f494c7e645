// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/mini_board.h"

namespace tb::testing {
namespace {

// Builds a CONFIG.RA image by writing fields at fixed offsets into a zero-filled string, then
// places it in a small directory tree for a run. A text field is a length byte followed by its
// characters, so a text may have at most 255 bytes and has to fit before the next field.
void PutCounted(std::string& record, std::size_t offset, const std::string& text) {
  record[offset] = static_cast<char>(text.size());
  // Overwrites as many bytes as it inserts, which keeps later offsets valid: "Sysop" at 1374 puts
  // 5 there and its letters in 1375 to 1379.
  record.replace(offset + 1, text.size(), text);
}

}  // namespace

std::string ConfigRecord(const std::string& display_dir, const std::string& last_call_dir,
                         const std::string& bbs_name, const std::string& sysop_name,
                         unsigned char exclude_sysop) {
  std::string record(6331, '\0');
  PutCounted(record, 812, display_dir);
  PutCounted(record, 1056, last_call_dir);
  PutCounted(record, 1258, bbs_name);
  PutCounted(record, 1374, sysop_name);
  record[1490] = static_cast<char>(exclude_sysop);
  return record;
}

std::map<std::string, std::string> MiniBoard::WriteTo(const std::string& root) const {
  MakeDirs(root + "/RA");
  MakeDirs(root + "/FD");
  MakeDirs(root + "/TXT");
  WriteFile(root + "/RA/CONFIG.RA",
            ConfigRecord(root + "/TXT", root + "/RA", bbs_name, sysop_name, exclude_sysop));
  WriteFile(root + "/FD/INBOUND.HIS", "");
  WriteFile(root + "/FD/OUTBOUND.HIS", "");
  return {{"RA", root + "/RA"}, {"TALLYSYS", root + "/FD/"}, {"PATH", "/usr/bin:/bin"}};
}

}  // namespace tb::testing
