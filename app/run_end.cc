// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_end.h"

#include <cstdio>
#include <new>

#include "base/out_of_memory.h"
#include "platform/dos_error.h"
#include "platform/process.h"

namespace tb {
namespace {

std::string Hex4(std::uint32_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value & 0xFFFF));
  return text;
}

void OnOutOfMemory() {
  if (OutOfMemoryThrowsHere()) throw std::bad_alloc();
  RuntimeError(kErrorOutOfMemory, Place::kMemory);
}

class RuntimeErrorRoutine final : public IoErrorExit {
  void EndWithIoError(int dos_error, Place place) override { RuntimeError(dos_error, place); }
};

}  // namespace

std::string RuntimeErrorLine(int error_number, Place place) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", error_number % 1000);
  const auto code = static_cast<std::uint32_t>(place);
  return std::string("Runtime error ") + number + " at " + Hex4(code >> 16) + ":" + Hex4(code) +
         ".";
}

void EndRun(int exit_code) {
  RunTerminalRestore();
  RestoreRunSignals();
  ExitProcess(exit_code);
}

void RuntimeError(int error_number, Place place) {
  RunTerminalRestore();
  RestoreRunSignals();
  EndConsoleLineBeforeStandardOutput();
  WriteStandardOutput(RuntimeErrorLine(error_number, place) + "\n");
  ExitProcess(error_number);
}

IoErrorExit& RuntimeErrorExit() {
  static RuntimeErrorRoutine exit;
  return exit;
}

void InstallOutOfMemoryExit() {
  std::set_new_handler(OnOutOfMemory);
}

}  // namespace tb
