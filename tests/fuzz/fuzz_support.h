// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: a scratch directory of the fuzzing process, in which an input
// becomes a real file for the readers to open, and the failure report that libFuzzer records
// as a crash.
//
// The readers and the report writer are handed a testing::TestRun (tests/support/test_run.h),
// which throws the ends of the run (a fatal code, a run-time error) instead of ending the
// process, so the targets feed them any bytes and check that each input ends the way it must.
// The real exits are covered end to end by tests/hardening/bad_input_e2e_test.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/run_data.h"

namespace tb::fuzz {

// The process's own scratch directory (no trailing separator), made at the first call and
// removed with everything in it when the process exits.
const std::string& ScratchDir();
// Writes bytes as ScratchDir()/name, replacing what was there.
void WriteScratchFile(std::string_view name, std::span<const std::uint8_t> bytes);
// Reads ScratchDir()/name whole; Fail()s when it cannot.
std::string ReadScratchFile(std::string_view name);

// The leading whole records of `bytes`.
std::span<const std::uint8_t> WholeRecords(std::span<const std::uint8_t> bytes,
                                           std::size_t record_size);

// The leading whole records of `input`, written as both INBOUND.HIS and OUTBOUND.HIS.
std::span<const std::uint8_t> WriteBothHistoryFiles(std::span<const std::uint8_t> input,
                                                    std::size_t record_size);

// Little-endian fields, decoded here on their own so that the targets can check the readers.
std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::int32_t Le32(std::span<const std::uint8_t> bytes, std::size_t offset);

// The history reader's result for two files of the same bytes, against what a target counted
// from them: `listed` calls in each list, the sums, and every row's fields at their widths
// (a Cost in outbound rows only).
void CheckMailCalls(const MailCalls& mail, std::size_t listed, std::int64_t received,
                    std::int64_t sent, std::int64_t cost);

// A broken promise: names it on standard error and aborts, which libFuzzer reports as a crash
// and keeps the input.
[[noreturn]] void Fail(std::string_view what);
inline void Check(bool ok, std::string_view what) {
  if (!ok) Fail(what);
}

}  // namespace tb::fuzz
