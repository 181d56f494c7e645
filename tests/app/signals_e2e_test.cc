// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-Break is inert for the whole run; SIGTERM, and every other signal whose default ends
// the process, still ends it. A held CONFIG.RA keeps the run in its open attempts (three
// pauses of 250 ms) long enough to signal it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/mini_board.h"
#include "tests/support/run_binary.h"
#include "tests/support/terminating_signals.h"

namespace tb::testing {
namespace {

class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(flock(fd_, LOCK_EX), 0);
  }
  ~HeldFile() { close(fd_); }

 private:
  int fd_;
};

// Runs the binary (without core files, which SIGXCPU would make) and sends it the signals.
RunResult RunSignalled(const std::vector<int>& signals, const std::string& root,
                       const std::vector<int>& ignored = {}) {
  RunOptions options;
  options.ignored_signals = ignored;
  options.env = MiniBoard().WriteTo(root);
  options.args = {"-c", "ulimit -c 0 && exec \"$0\" \"$@\"", TALLYBOX_BIN, "x"};
  HeldFile held(root + "/RA/CONFIG.RA");
  std::thread sender;
  options.on_start = [&](int pid) {
    sender = std::thread([pid, signals] {
      for (int s : signals) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        kill(pid, s);
      }
    });
  };
  RunResult result = RunBinary("/bin/sh", options);
  sender.join();
  return result;
}

TEST(SignalsE2E, CtrlBreakIsIgnoredThroughoutTheRun) {
  TempDir dir;
  const RunResult result = RunSignalled({SIGINT, SIGQUIT, SIGINT}, dir.path());
  EXPECT_EQ(result.exit_code, 244) << result.err;
  EXPECT_NE(result.err.find("Aborting! (244)"), std::string::npos) << result.err;
}

// Sent by another process: SIGPIPE and SIGXFSZ too, which only the run's own writes may raise
// without ending it.
TEST(SignalsE2E, TerminationStillEndsTheRun) {
  for (const int s : TerminatingSignals()) {
    SCOPED_TRACE(strsignal(s));
    TempDir dir;
    const RunResult result = RunSignalled({s}, dir.path());
    EXPECT_EQ(result.exit_code, 128 + s) << result.err;
    EXPECT_EQ(result.err.find("Aborting!"), std::string::npos) << result.err;
  }
}

// nohup: a signal ignored when the run starts stays ignored, and the run goes on to its end.
TEST(SignalsE2E, SignalsIgnoredAtStartStayIgnored) {
  for (const int s : {SIGHUP, SIGTERM, SIGUSR1, SIGXCPU, SIGPIPE}) {
    TempDir dir;
    const RunResult result = RunSignalled({s}, dir.path(), {s});
    EXPECT_EQ(result.exit_code, 244) << s << "\n" << result.err;
    EXPECT_NE(result.err.find("Aborting! (244)"), std::string::npos) << result.err;
  }
  TempDir dir;
  const RunResult result = RunSignalled({SIGHUP}, dir.path(), {SIGTERM});
  EXPECT_EQ(result.exit_code, 128 + SIGHUP) << "only the ignored one\n" << result.err;
}

}  // namespace
}  // namespace tb::testing
