// SPDX-License-Identifier: GPL-3.0-or-later
// The console device on the POSIX host: standard error, a terminal by isatty and TERM, its size
// by TIOCGWINSZ, and the echo switched off and back by termios (put back by the terminal
// restore, also before a Ctrl-Z stop).
#include "platform/console_device.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console_end.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/posix/posix.h"
#include "platform/process.h"
#include "platform/terminfo.h"
#include "platform/write_all.h"

namespace tb {
namespace {

struct termios g_saved_modes;
volatile int g_echo_fd = -1;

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
  TheConsoleEnd() = ConsoleEnd{STDERR_FILENO, terminal ? "\r\n" : "\n"};
  if (terminal) return ConsoleDevice(STDERR_FILENO, true, DescribeTerminal(term));
  return ConsoleDevice(STDERR_FILENO, false);
}

HostStatus ConsoleDevice::Write(std::string_view bytes) const {
  if (gone_) return {};
  const int error = WriteAll(fd_, bytes);
  // A terminal answers EIO once it has hung up (ENXIO once its device is gone): nobody reads
  // it any more, and the run goes on without it.
  if (is_terminal_ && (error == EIO || error == ENXIO)) {
    gone_ = true;
    if (fd_ == TheConsoleEnd().fd) TheConsoleEnd().gone = true;
    return {};
  }
  if (error != 0) return ErrnoFailure(error, IoKind::kWrite);
  return {};
}

TerminalSize ConsoleDevice::Size() const {
  struct winsize ws {};
  if (!is_terminal_ || ::ioctl(fd_, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row};
}

void ConsoleDevice::SetEcho(bool on) const {
  if (!is_terminal_) return;
  // SIGTTOU blocked: should the run leave the foreground between the test and the change,
  // the change goes through instead of stopping the run.
  const sigset_t old = posix::BlockTerminalStops();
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
