// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/console_device.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/terminfo.h"
#include "platform/write_all.h"

namespace tb {
namespace {

struct termios g_saved_modes;
volatile int g_echo_fd = -1;

// The console as the end of the run sees it: its descriptor, its line end, whether its line
// holds text and whether its terminal has gone.
struct ConsoleEnd {
  int fd = STDERR_FILENO;
  const char* line_end = "\n";
  bool line_open = false;
  bool gone = false;
};
ConsoleEnd g_end;

// Run by the terminal restore (at the end, and before a Ctrl-Z stop), with SIGTTOU blocked.
void RestoreEchoNow() {
  const int fd = g_echo_fd;
  if (fd < 0) return;
  ::tcsetattr(fd, TCSANOW, &g_saved_modes);
  g_echo_fd = -1;
}

}  // namespace

ConsoleDevice ConsoleDevice::Open() {
  const std::string term = GetEnv("TERM");
  const bool terminal = !term.empty() && term != "dumb" && ::isatty(STDERR_FILENO);
  g_end = ConsoleEnd{STDERR_FILENO, terminal ? "\r\n" : "\n"};
  if (terminal) return ConsoleDevice(STDERR_FILENO, true, DescribeTerminal(term));
  return ConsoleDevice(STDERR_FILENO, false);
}

int ConsoleDevice::Write(std::string_view bytes) const {
  if (gone_) return 0;
  const int error = WriteAll(fd_, bytes);
  // A terminal answers EIO once it has hung up (ENXIO once its device is gone): nobody reads
  // it any more, and the run goes on without it.
  if (is_terminal_ && (error == EIO || error == ENXIO)) {
    gone_ = true;
    if (fd_ == g_end.fd) g_end.gone = true;
    return 0;
  }
  return error;
}

bool ConsoleDevice::gone() const {
  return gone_;
}

void SetConsoleLineOpen(bool open) {
  g_end.line_open = open;
}

void EndConsoleLine() {
  if (!g_end.line_open || g_end.gone) return;
  WriteAll(g_end.fd, g_end.line_end);
  g_end.line_open = false;
}

void WriteConsoleLine(std::string_view text) {
  if (g_end.gone) return;
  EndConsoleLine();
  std::string line(text);
  line += g_end.line_end;
  WriteAll(g_end.fd, line);
}

TerminalSize ConsoleDevice::Size() const {
  struct winsize ws {};
  if (!is_terminal_ || ::ioctl(fd_, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row};
}

bool ConsoleDevice::HasColour() const {
  if (!GetEnv("NO_COLOR").empty()) return false;
  return description_.colours >= 8;
}

bool ConsoleDevice::InForeground() const {
  return is_terminal_ && InForegroundOf(fd_);
}

void ConsoleDevice::SetEcho(bool on) const {
  if (!is_terminal_) return;
  // SIGTTOU blocked: should the run leave the foreground between the test and the change,
  // the change goes through instead of stopping the run.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  if (!on) {
    struct termios modes {};
    if (g_echo_fd < 0 && InForeground() && ::tcgetattr(fd_, &modes) == 0) {
      g_saved_modes = modes;
      modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
      if (::tcsetattr(fd_, TCSANOW, &modes) == 0) {
        g_echo_fd = fd_;
        SetTerminalRestoreHook(RestoreEchoNow);
      }
    }
  } else {
    RestoreEchoNow();
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace tb
