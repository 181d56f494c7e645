// SPDX-License-Identifier: GPL-3.0-or-later
// CONFIG.RA through the real read path: the input becomes the file (padded with zeros to one
// whole record, since a shorter file ends the run with Abort 244), ReadConfig opens and reads
// it, and the five fields must be the counted strings and the byte at their offsets, the same
// as DecodeConfig makes of the record alone.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "readers/config_reader.h"
#include "tests/fuzz/fuzz_support.h"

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
  std::vector<std::uint8_t> file(data, data + size);
  if (file.size() < kConfigRecordSize) file.resize(kConfigRecordSize, 0);
  WriteScratchFile("CONFIG.RA", file);

  const std::span<const std::uint8_t> record = std::span(file).first(kConfigRecordSize);
  const RaConfig read = ReadConfig(SilentConsole(), ScratchDir() + "/", false);
  CheckFields(read, record);
  CheckFields(DecodeConfig(record.first<kConfigRecordSize>()), record);
  return 0;
}
