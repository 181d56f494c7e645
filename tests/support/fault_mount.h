// SPDX-License-Identifier: GPL-3.0-or-later
// fault_fs (tests/support/fault_fs.cc) mounted for a test: a backing directory shown at a mount
// point with the faults the options ask for, unmounted when the object goes. Usable only where
// the tree was built with libfuse3 and this machine can mount FUSE file systems.
#pragma once

#include <string>
#include <vector>

namespace tb::testing {

// Whether fault_fs was built and /dev/fuse and fusermount3 are here; when not, why not.
bool FaultFsUsable(std::string* why_not = nullptr);

class FaultMount {
 public:
  // Starts fault_fs and waits (up to five seconds) until the mount point shows the mount.
  FaultMount(const std::string& backing, const std::string& mount_point,
             const std::vector<std::string>& options);
  // Unmounts (fault_fs unmounts on SIGTERM) and waits for fault_fs to end.
  ~FaultMount();
  FaultMount(const FaultMount&) = delete;
  FaultMount& operator=(const FaultMount&) = delete;

  bool mounted() const { return mounted_; }

 private:
  int pid_ = -1;
  bool mounted_ = false;
};

}  // namespace tb::testing
