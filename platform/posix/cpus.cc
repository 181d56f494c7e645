// SPDX-License-Identifier: GPL-3.0-or-later
// The CPUs the process may use on the POSIX host: its affinity mask where the build found
// sched_getaffinity, else the processors online; then, on Linux, the CPU quotas of its control
// groups (cgroup v2 under /sys/fs/cgroup, v1's cpu controller under /sys/fs/cgroup/cpu), of its
// own group and of every group above it.
#ifdef TALLYBOX_HAVE_SCHED_GETAFFINITY
#include <sched.h>
#endif
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/cpu_quota.h"

namespace tb {
namespace {

unsigned HostCpus() {
#ifdef TALLYBOX_HAVE_SCHED_GETAFFINITY
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

#ifdef TALLYBOX_HAVE_CGROUP_FILES
// A small file of the kernel's whole, or empty.
std::string ReadSmall(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0 || text.size() > 4096) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Keeps in `least` the smaller of it and `cpus`, where 0 is no limit.
void TakeLeast(unsigned& least, unsigned cpus) {
  if (cpus != 0 && (least == 0 || cpus < least)) least = cpus;
}

// The least quota of the group and the groups above it; 0 for none. `quota_of` reads one
// group's directory.
template <typename QuotaOf>
unsigned LeastQuota(const std::string& root, std::string group, const QuotaOf& quota_of) {
  unsigned least = 0;
  for (;;) {
    TakeLeast(least, quota_of(group == "/" ? root : root + group));
    if (group == "/") return least;
    group = ParentGroup(group);
  }
}

unsigned CgroupCpus() {
  const std::string groups = ReadSmall("/proc/self/cgroup");
  if (groups.empty()) return 0;
  unsigned least = 0;
  if (const std::string unified = CgroupPath(groups); !unified.empty())
    TakeLeast(least, LeastQuota("/sys/fs/cgroup", unified, [](const std::string& dir) {
                return CpusOfCpuMax(ReadSmall(dir + "/cpu.max"));
              }));
  if (const std::string v1 = CgroupPath(groups, "cpu"); !v1.empty())
    TakeLeast(least, LeastQuota("/sys/fs/cgroup/cpu", v1, [](const std::string& dir) {
                const std::string quota = ReadSmall(dir + "/cpu.cfs_quota_us");
                if (quota.empty() || quota[0] == '-') return 0u;
                return CpusOfQuota(quota, ReadSmall(dir + "/cpu.cfs_period_us"));
              }));
  return least;
}
#endif

}  // namespace

unsigned UsableCpus() {
  unsigned cpus = HostCpus();
#ifdef TALLYBOX_HAVE_CGROUP_FILES
  if (const unsigned quota = CgroupCpus(); quota != 0) cpus = std::min(cpus, quota);
#endif
  return std::max(cpus, 1u);
}

}  // namespace tb
