// SPDX-License-Identifier: GPL-3.0-or-later
// How many CPUs the run may use (UsableCpus), and the texts of Linux's control groups that
// limit them, read the same way on every host that has them: the group of the process
// (/proc/self/cgroup) and its CPU quota, as cgroup v2 gives it (cpu.max) and as v1 does
// (cpu.cfs_quota_us over cpu.cfs_period_us). A quota of 1.5 CPUs lets two threads run.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// The CPUs this process may run on: those of its affinity mask where the host tells it, else
// those of the machine, and no more than its control groups' CPU quotas allow; at least 1.
unsigned UsableCpus();

// The whole CPUs that a quota of `quota` microseconds in every `period` lets run, rounded up;
// 0 for no limit (a quota of "max" or -1) or a text that is no quota.
unsigned CpusOfQuota(std::string_view quota, std::string_view period);
// cpu.max of cgroup v2: "max 100000" or "150000 100000".
unsigned CpusOfCpuMax(std::string_view text);

// The process's group in /proc/self/cgroup's text: the unified (v2) hierarchy's ("0::/a/b"),
// or, with `controller`, the v1 hierarchy that holds that controller ("4:cpu,cpuacct:/a/b");
// empty where there is none.
std::string CgroupPath(std::string_view text, std::string_view controller = {});

// The group above a group ("/a" for "/a/b"); "/" for a group at the root, and for the root.
std::string ParentGroup(std::string_view group);

}  // namespace tb
