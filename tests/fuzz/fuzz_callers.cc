// LASTCALL.BBS through the real read path. The first input byte is ExcludeSysop and the Name
// of the first record is the sysop's, so that both sides of the exclusion test are reached;
// the rest, cut to whole 118-byte records (a partial last record is run-time error 100, an end
// of the run), is the file. Every row must have its fixed width, and no more rows than
// records may come out; with ExcludeSysop 0 every caller the board does not hide is listed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "readers/caller_record.h"
#include "readers/callers_reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tb;
  using namespace tb::fuzz;
  if (size < 1) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const std::span<const std::uint8_t> file = WholeRecords(input.subspan(1), kLastCallRecordSize);
  WriteScratchFile("LASTCALL.BBS", file);

  RaConfig config;
  config.LastCallDir = ScratchDir();
  config.ExcludeSysop = input[0];
  if (!file.empty()) {
    // The stored name, its length byte bounded by the name's room of 35 characters.
    const std::size_t length = file[1] < 35 ? file[1] : 35;
    config.SysopName.assign(reinterpret_cast<const char*>(file.data() + 2), length);
  }
  const CallerList callers = ReadCallers(SilentConsole(), config, false);

  const std::size_t records = file.size() / kLastCallRecordSize;
  Check(callers.size() <= records, "more rows than records");
  if (config.ExcludeSysop >= 2) Check(callers.empty(), "ExcludeSysop 2 to 255 lists nobody");
  if (config.ExcludeSysop == 0) {
    // Every caller but those the board marks hidden (bit 0 of the record's last byte).
    std::size_t shown = 0;
    for (std::size_t i = 0; i < records; ++i)
      shown += (file[i * kLastCallRecordSize + 117] & 1) == 0;
    Check(callers.size() == shown, "ExcludeSysop 0 lists every caller who is not hidden");
  }
  if (config.ExcludeSysop == 1 && records > 0)
    Check(callers.size() < records, "the sysop's own record was listed");
  for (const CallerEntry& entry : callers) {
    Check(entry.Line.size() == 3, "Line width");
    Check(entry.Name.size() == 21, "Name width");
    Check(entry.City.size() == 21, "City width");
    Check(entry.Baud.size() == 6, "Baud width");
    Check(entry.Times.size() == 4, "Times width");
    Check(entry.LogOn.size() <= 5, "LogOn width");
    Check(entry.LogOff.size() <= 5, "LogOff width");
  }
  return 0;
}
