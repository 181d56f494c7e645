// SPDX-License-Identifier: GPL-3.0-or-later
// A failing disk under the mailer's history files, end to end: the real binary reads the board
// through fault_fs, a FUSE file system that fails reads of one file with EIO from a chosen
// offset. A read that fails, also under the mapping, is the read error of that file (Runtime
// error 030), never an end of file, and yesterday's reports stay as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/mini_board.h"
#include "tests/support/run_binary.h"

namespace tb::testing {
namespace {

#ifdef TALLYBOX_FAULT_FS

// fault_fs over `backing` at `mount` for as long as this lives.
class FaultMount {
 public:
  FaultMount(const std::string& backing, const std::string& mount,
             const std::vector<std::string>& options) {
    struct stat before {};
    ::stat(mount.c_str(), &before);
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<std::string> args = {TALLYBOX_FAULT_FS};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(backing);
      args.push_back(mount);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Mounted when the mount point is on another device.
    for (int i = 0; i < 500 && !mounted_; ++i) {
      struct stat now {};
      if (::stat(mount.c_str(), &now) == 0 && now.st_dev != before.st_dev)
        mounted_ = true;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FaultMount() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);  // fault_fs unmounts on SIGTERM
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool mounted() const { return mounted_; }

 private:
  pid_t pid_ = -1;
  bool mounted_ = false;
};

bool FuseUsable() {
  return ::access("/dev/fuse", R_OK | W_OK) == 0 &&
         (::access("/usr/bin/fusermount3", X_OK) == 0 || ::access("/bin/fusermount3", X_OK) == 0);
}

std::string HistoryOf(std::size_t records) {
  std::string bytes;
  for (std::size_t i = 0; i < records; ++i) {
    std::string record(102, '\0');
    record[0] = static_cast<char>(1990 & 0xFF);
    record[1] = static_cast<char>(1990 >> 8);
    record[2] = 1;
    record[4] = static_cast<char>(1 + i % 28);
    bytes += record;
  }
  return bytes;
}

TEST(FailingDiskE2E, AnUnreadableHistoryFileIsReadError30AndTheReportsStay) {
  if (!FuseUsable()) GTEST_SKIP() << "no /dev/fuse or fusermount3 here: fault_fs cannot mount";
  struct Case {
    const char* file;
    long long eio_offset;
    const char* out;
  };
  const Case cases[] = {
      {"INBOUND.HIS", 3 * 1024 * 1024, "Runtime error 030 at 0004:0010.\n"},  // mid-file
      {"INBOUND.HIS", 0, "Runtime error 030 at 0004:0010.\n"},  // the header record itself
      {"OUTBOUND.HIS", 9 * 1024 * 1024, "Runtime error 030 at 0004:0110.\n"},  // a later window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.eio_offset));
    TempDir dir;
    std::map<std::string, std::string> env = MiniBoard{}.WriteTo(dir.path());
    WriteFile(dir / "RA/LASTCALL.BBS", "");
    MakeDirs(dir / "disk");
    MakeDirs(dir / "mnt");
    WriteFile(dir / "disk/INBOUND.HIS", HistoryOf(100000));  // about 10 MB each
    WriteFile(dir / "disk/OUTBOUND.HIS", HistoryOf(100000));
    WriteFile(dir / "TXT/TALLYBOX.ASC", "yesterday's ASC");
    WriteFile(dir / "TXT/TALLYBOX.ANS", "yesterday's ANS");
    FaultMount mount(
        dir / "disk", dir / "mnt",
        {std::string("--eio-file=") + c.file, "--eio-offset=" + std::to_string(c.eio_offset)});
    ASSERT_TRUE(mount.mounted()) << "fault_fs did not mount";
    env["TALLYSYS"] = dir / "mnt/";
    RunOptions options;
    options.env = env;
    options.args = {"quiet"};
    const RunResult result = RunBinary(TALLYBOX_BIN, options);
    EXPECT_EQ(result.exit_code, 30) << result.out << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(ReadFile(dir / "TXT/TALLYBOX.ASC"), "yesterday's ASC");
    EXPECT_EQ(ReadFile(dir / "TXT/TALLYBOX.ANS"), "yesterday's ANS");
  }
}

#else

TEST(FailingDiskE2E, AnUnreadableHistoryFileIsReadError30AndTheReportsStay) {
  GTEST_SKIP() << "built without libfuse3: fault_fs, which this test mounts, is not here";
}

#endif

}  // namespace
}  // namespace tb::testing
