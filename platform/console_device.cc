// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/console_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"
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
  if (!term.empty() && term != "dumb") {
    const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      if (::isatty(fd)) return ConsoleDevice(fd, true, DescribeTerminal(term));
      ::close(fd);
    }
  }
  return ConsoleDevice(STDERR_FILENO, false);
}

int ConsoleDevice::Write(std::string_view bytes) const {
  return WriteAll(fd_, bytes);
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
