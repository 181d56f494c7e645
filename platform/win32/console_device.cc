// SPDX-License-Identifier: GPL-3.0-or-later
// The console's device on a Windows host: standard error when it is a console that takes
// virtual terminal sequences (Windows 10 and later, Windows Terminal, wine on a terminal), in
// UTF-8, so the windows show as on a VT terminal; otherwise (redirected, an old console,
// TERM=dumb) the plain stream on standard error. Windows gives a console even to a program that
// nobody watches (Task Scheduler), so a console that standard error does not show is not used:
// "2>>tallybox.log" gets the console text. The console's output code page and modes are put
// back at every end of the run.
#include "platform/console_device.h"

#include <string>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/win32/host.h"
#include "platform/write_all.h"

namespace tb {
namespace {

struct SavedConsole {
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD output_mode = 0;
  UINT code_page = 0;
  HANDLE input = INVALID_HANDLE_VALUE;
  DWORD input_mode = 0;
  bool input_saved = false;
};
SavedConsole g_console;

// The console as the end of the run sees it: whether its line holds text.
struct ConsoleEnd {
  int fd = 2;
  bool line_open = false;
};
ConsoleEnd g_end;

// What a console with virtual terminal processing does: the xterm colours, an alternate screen
// (?1049), and a wrap at once at the last column.
TerminalDescription VtConsoleDescription() {
  TerminalDescription vt;
  vt.found = true;
  vt.colours = 256;
  vt.auto_margins = true;
  vt.eats_newline = false;
  vt.enter_alternate = "\x1b[?1049h";
  vt.leave_alternate = "\x1b[?1049l";
  return vt;
}

void RestoreConsoleNow() {
  if (g_console.input_saved) ::SetConsoleMode(g_console.input, g_console.input_mode);
  if (g_console.output != INVALID_HANDLE_VALUE) {
    ::SetConsoleMode(g_console.output, g_console.output_mode);
    if (g_console.code_page != 0) ::SetConsoleOutputCP(g_console.code_page);
  }
}

}  // namespace

ConsoleDevice ConsoleDevice::Open() {
  const int standard_error = 2;
  const HANDLE output = win32::HandleOf(standard_error);
  DWORD mode = 0;
  if (GetEnv("TERM") == "dumb" || !::GetConsoleMode(output, &mode) ||
      !::SetConsoleMode(output,
                        mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return ConsoleDevice(standard_error, false);
  g_console.output = output;
  g_console.output_mode = mode;
  g_console.code_page = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(CP_UTF8);
  SetTerminalRestoreHook(RestoreConsoleNow);
  return ConsoleDevice(standard_error, true, VtConsoleDescription());
}

bool ConsoleDevice::InForeground() const {
  return is_terminal_ && InForegroundOf(fd_);
}

// A Windows console does not hang up under a running program: closing its window ends the run
// (platform/win32/process.cc), so a console write fails only as a file or a pipe does.
int ConsoleDevice::Write(std::string_view bytes) const {
  return WriteAll(fd_, bytes);
}

bool ConsoleDevice::gone() const {
  return gone_;
}

void SetConsoleLineOpen(bool open) {
  g_end.line_open = open;
}

void EndConsoleLine() {
  if (!g_end.line_open) return;
  WriteAll(g_end.fd, "\n");
  g_end.line_open = false;
}

void WriteConsoleLine(std::string_view text) {
  EndConsoleLine();
  std::string line(text);
  line += '\n';
  WriteAll(g_end.fd, line);
}

TerminalSize ConsoleDevice::Size() const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!is_terminal_ || !::GetConsoleScreenBufferInfo(win32::HandleOf(fd_), &info)) return {};
  return {info.srWindow.Right - info.srWindow.Left + 1,
          info.srWindow.Bottom - info.srWindow.Top + 1};
}

bool ConsoleDevice::HasColour() const {
  // A console that takes the VT sequences shows their colours.
  return is_terminal_ && GetEnv("NO_COLOR").empty();
}

void ConsoleDevice::SetEcho(bool on) const {
  if (!is_terminal_) return;
  if (on) {
    if (g_console.input_saved) ::SetConsoleMode(g_console.input, g_console.input_mode);
    g_console.input_saved = false;
    return;
  }
  if (g_console.input_saved) return;
  const HANDLE input =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE) return;
  if (!::GetConsoleMode(input, &mode) ||
      !::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT))) {
    ::CloseHandle(input);
    return;
  }
  g_console.input = input;
  g_console.input_mode = mode;
  g_console.input_saved = true;
}

}  // namespace tb
