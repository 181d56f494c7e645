// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fault_mount.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Runs fault_fs as a child process for as long as a FaultMount object lives, and tells whether
// this machine can do so. The constructor spawns the child and polls until the mount point shows a
// different device; the destructor signals the child and reaps it. A failed start or a timeout is
// not thrown but leaves mounted() false, so callers have to look at it.
extern char** environ;

namespace tb::testing {

bool FaultFsUsable(std::string* why_not) {
  std::string reason;
#ifndef TALLYBOX_FAULT_FS
  reason = "built without libfuse3: no fault_fs";
#else
  if (::access("/dev/fuse", R_OK | W_OK) != 0)
    reason = "no usable /dev/fuse";
  else if (::access("/usr/bin/fusermount3", X_OK) != 0 && ::access("/bin/fusermount3", X_OK) != 0)
    reason = "no fusermount3";
#endif
  if (why_not != nullptr) *why_not = reason;
  return reason.empty();
}

FaultMount::FaultMount(const std::string& backing, const std::string& mount_point,
                       const std::vector<std::string>& options) {
#ifdef TALLYBOX_FAULT_FS
  struct stat unmounted {};
  // Taken before the child starts: this device number is what the poll compares against.
  if (::stat(mount_point.c_str(), &unmounted) != 0) return;
  std::vector<std::string> args = {TALLYBOX_FAULT_FS};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(backing);
  args.push_back(mount_point);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
  // Stored before the wait, so the destructor ends the child even if the mount never appears in
  // time.
  pid_ = pid;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat now {};
    if (::stat(mount_point.c_str(), &now) == 0 && now.st_dev != unmounted.st_dev) {
      mounted_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
#else
  (void)backing;
  (void)mount_point;
  (void)options;
#endif
}

FaultMount::~FaultMount() {
  // Nothing was spawned; kill with -1 would signal every process this one may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace tb::testing
