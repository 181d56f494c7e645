// SPDX-License-Identifier: GPL-3.0-or-later
// CONFIG.RA through the real read path: the input becomes the file and ReadConfig opens and
// reads it. A file shorter than one record must end the run with fatal code 244; from a longer
// one the five fields must be the counted strings and the byte at their offsets of the first
// record, the same as DecodeConfig makes of the record alone.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "readers/config_reader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_run.h"

namespace tb::fuzz {
namespace {

// A counted string of the record: the length byte used as stored.
std::string CountedField(std::span<const std::uint8_t> record, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(record.data() + offset + 1), record[offset]);
}

void CheckFields(const RaConfig& config, std::span<const std::uint8_t> record) {
  Check(config.DisplayDir == CountedField(record, 812), "DisplayDir");
  Check(config.LastCallDir == CountedField(record, 1056), "LastCallDir");
  Check(config.BbsName == CountedField(record, 1258), "BbsName");
  Check(config.SysopName == CountedField(record, 1374), "SysopName");
  Check(config.ExcludeSysop == record[1490], "ExcludeSysop");
}

}  // namespace
}  // namespace tb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tb;
  using namespace tb::fuzz;
  const std::span<const std::uint8_t> file(data, size);
  WriteScratchFile("CONFIG.RA", file);

  testing::TestRun run;
  RaConfig read;
  try {
    read = ReadConfig(run, ScratchDir() + "/", false);
  } catch (const testing::RunEnded& end) {
    Check(end == testing::RunEnded::Fatal(244), "the only end of ReadConfig here is 244");
    Check(size < kConfigRecordSize, "244 only for a file shorter than one record");
    return 0;
  }
  Check(size >= kConfigRecordSize, "a file shorter than one record ends the run");
  const std::span<const std::uint8_t> record = file.first(kConfigRecordSize);
  CheckFields(read, record);
  CheckFields(DecodeConfig(record.first<kConfigRecordSize>()), record);
  return 0;
}
