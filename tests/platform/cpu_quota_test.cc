// SPDX-License-Identifier: GPL-3.0-or-later
// The CPUs the run may use: the control groups' texts, and the affinity mask of the process.
#include "platform/cpu_quota.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <string>

namespace tb {
namespace {

TEST(CpuQuota, QuotasRoundUpToWholeCpus) {
  const struct {
    const char* cpu_max;
    unsigned cpus;
  } cases[] = {
      {"max 100000\n", 0},
      {"100000 100000\n", 1},
      {"150000 100000\n", 2},
      {"50000 100000\n", 1},
      {"400000 100000", 4},
      {"1 100000\n", 1},
      {"0 100000\n", 0},
      {"-1 100000\n", 0},
      {"100000\n", 0},
      {"", 0},
      {"12x 100000\n", 0},
      {"200000 0\n", 0},
      {"99999999999 1\n", 0xFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(CpusOfCpuMax(c.cpu_max), c.cpus) << c.cpu_max;
  // cgroup v1: the quota and the period in files of their own; -1 is no limit.
  EXPECT_EQ(CpusOfQuota("250000\n", "100000\n"), 3u);
  EXPECT_EQ(CpusOfQuota("-1\n", "100000\n"), 0u);
  EXPECT_EQ(CpusOfQuota("100000\n", ""), 0u);
}

TEST(CpuQuota, TheGroupOfEachHierarchy) {
  const std::string hybrid =
      "12:cpuset:/\n4:memory:/jobs/7\n2:cpu,cpuacct:/jobs/7/run\n1:name=systemd:/x\n0::/user.slice/"
      "a.scope\n";
  EXPECT_EQ(CgroupPath(hybrid), "/user.slice/a.scope");
  EXPECT_EQ(CgroupPath(hybrid, "cpu"), "/jobs/7/run");
  EXPECT_EQ(CgroupPath(hybrid, "cpuacct"), "/jobs/7/run");
  EXPECT_EQ(CgroupPath(hybrid, "cpus"), "");
  EXPECT_EQ(CgroupPath("0::/\n"), "/");
  EXPECT_EQ(CgroupPath("0::/\n", "cpu"), "");
  // Only v1 (no unified line), a line cut short, and a text that is none.
  EXPECT_EQ(CgroupPath("3:cpu:/a\n"), "");
  EXPECT_EQ(CgroupPath("0::"), "");
  EXPECT_EQ(CgroupPath("garbage"), "");
  EXPECT_EQ(CgroupPath(""), "");

  EXPECT_EQ(ParentGroup("/a/b"), "/a");
  EXPECT_EQ(ParentGroup("/a"), "/");
  EXPECT_EQ(ParentGroup("/"), "/");
}

// The process may use the CPUs of its mask: pinned to one, the run may use one.
TEST(CpuQuota, UsableCpusFollowTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  const unsigned in_mask = static_cast<unsigned>(CPU_COUNT(&saved));
  EXPECT_GE(UsableCpus(), 1u);
  EXPECT_LE(UsableCpus(), in_mask);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = UsableCpus();
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
#ifdef TALLYBOX_HAVE_SCHED_GETAFFINITY
  EXPECT_EQ(pinned, 1u);
#else
  EXPECT_GE(pinned, 1u);
#endif
}

}  // namespace
}  // namespace tb
