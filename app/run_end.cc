// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_end.h"

#include <cstdio>
#include <new>

#include "app/diagnosis.h"
#include "base/out_of_memory.h"
#include "platform/console_device.h"
#include "platform/cp437.h"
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
  RuntimeError(kErrorOutOfMemory, Place::kMemory, "tallybox: no memory left (error 203)");
}

class RuntimeErrorRoutine final : public RunExit {
  void EndWith(const Status& status) override {
    RuntimeError(status.number(), status.place(), DiagnosticLine(status, {}));
  }
};

// The diagnostic line as the console shows it: every CP437 byte as its glyph, so that no byte
// of a path can act as a control on the terminal.
void WriteDiagnostic(std::string_view cp437) {
  if (cp437.empty()) return;
  std::string shown;
  for (const char c : cp437) AppendGlyphUtf8(shown, static_cast<unsigned char>(c));
  WriteConsoleLine(shown);
}

}  // namespace

std::string RuntimeErrorLine(int error_number, Place place) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", error_number % 1000);
  const auto code = static_cast<std::uint32_t>(place);
  return std::string("Runtime error ") + number + " at " + Hex4(code >> 16) + ":" + Hex4(code) +
         ".";
}

void EndRun(int exit_code, std::string_view diagnostic) {
  RunTerminalRestore();
  RestoreRunSignals();
  WriteDiagnostic(diagnostic);
  ExitProcess(exit_code);
}

void RuntimeError(int error_number, Place place, std::string_view diagnostic) {
  RunTerminalRestore();
  RestoreRunSignals();
  // Whatever the streams are (both to one log, or standard output to the terminal the console
  // is on), the error line starts a line of its own.
  EndConsoleLine();
  WriteStandardOutput(RuntimeErrorLine(error_number, place) + "\n");
  WriteDiagnostic(diagnostic);
  ExitProcess(error_number);
}

RunExit& RuntimeErrorExit() {
  static RuntimeErrorRoutine exit;
  return exit;
}

void InstallOutOfMemoryExit() {
  std::set_new_handler(OnOutOfMemory);
}

}  // namespace tb
