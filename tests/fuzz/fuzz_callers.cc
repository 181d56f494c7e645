// SPDX-License-Identifier: GPL-3.0-or-later
// LASTCALL.BBS through the real read path. The first input byte is ExcludeSysop and the Name
// of the first record is the sysop's, so that both sides of the exclusion test are reached;
// the rest is the file. A partial last record must end the run with run-time error 100 at the
// callers read; otherwise every row must have its fixed width, and no more rows than records
// may come out; ExcludeSysop 0 lists every record and ExcludeSysop 1 every record whose Name
// is not the sysop's, compared in full.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "readers/caller_record.h"
#include "readers/callers_reader.h"
#include "report/row_columns.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tb;
  using namespace tb::fuzz;
  if (size < 1) return 0;
  const std::span<const std::uint8_t> input(data, size);
  // Bit 0 of each record's last byte is cleared: the board may use it to hide a caller, and
  // whether this program honours that is no business of the checks below.
  const std::span<const std::uint8_t> bytes = input.subspan(1);
  std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
  for (std::size_t at = kLastCallRecordSize - 1; at < file.size(); at += kLastCallRecordSize)
    file[at] &= 0xFE;
  WriteScratchFile("LASTCALL.BBS", file);

  RaConfig config;
  config.LastCallDir = ScratchDir();
  config.ExcludeSysop = input[0];
  // A record's Name as stored, its length byte bounded by the name's room of 35 characters.
  const auto name_of = [&file](std::size_t record) {
    const std::size_t at = record * kLastCallRecordSize;
    const std::size_t length = file[at + 1] < 35 ? file[at + 1] : 35;
    return std::string(reinterpret_cast<const char*>(file.data() + at + 2), length);
  };
  if (file.size() >= kLastCallRecordSize) config.SysopName = name_of(0);
  const bool partial = file.size() % kLastCallRecordSize != 0;
  testing::TestRun run;
  CallerList callers;
  try {
    callers = ReadCallers(run, config, false);
  } catch (const testing::RunEnded& end) {
    Check(end == testing::RunEnded::IoError(100, Place::kCallersRead),
          "the only end of ReadCallers here is error 100 at the callers read");
    Check(partial, "error 100 only for a partial last record");
    return 0;
  }
  Check(!partial, "a partial last record ends the run");
  Check(run.marks == 1, "one progress mark");

  const std::size_t records = file.size() / kLastCallRecordSize;
  Check(callers.size() <= records, "more rows than records");
  if (config.ExcludeSysop >= 2) Check(callers.empty(), "ExcludeSysop 2 to 255 lists nobody");
  if (config.ExcludeSysop == 0) Check(callers.size() == records, "ExcludeSysop 0 lists everyone");
  if (config.ExcludeSysop == 1) {
    // Every caller whose whole Name is not spelled exactly as the sysop's.
    std::size_t others = 0;
    for (std::size_t i = 0; i < records; ++i) others += name_of(i) != config.SysopName;
    Check(callers.size() == others, "ExcludeSysop 1 leaves out exactly the sysop's records");
  }
  for (const CallerEntry& entry : callers) {
    const CallerColumns row = CallerColumnsOf(entry);
    Check(row.line.size() == 3, "Line width");
    Check(row.name.size() == 21, "Name width");
    Check(row.city.size() == 21, "City width");
    Check(row.baud.size() == 6, "Baud width");
    Check(row.times.size() == 4, "Times width");
    Check(row.log_on.size() <= 5, "LogOn width");
    Check(row.log_off.size() <= 5, "LogOff width");
  }
  return 0;
}
