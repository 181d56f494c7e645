// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/probes.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"

namespace tb {
namespace {

TEST(Probes, ProbeLineNotes) {
  struct Case {
    ProbeResults probes;
    std::string_view line;
  };
  // Starts from a 80486 with no extras, where status 0xFF means no DESQview, so each case states
  // only what it changes. The parameter is auto because every lambda has a type of its own.
  const auto with = [](auto change) {
    ProbeResults p;
    p.CpuIndex = 10;
    p.Desqview.Status = 0xFF;
    change(p);
    return p;
  };
  // Notes follow the CPU in a fixed order: SHARE, DESQview, NetWare Lite. Flags 1, 2 and 4 each
  // bring the same NetWare Lite note.
  const Case cases[] = {
      {with([](ProbeResults&) {}), "CPU: 80486"},
      {with([](ProbeResults& p) { p.ShareLoaded = true; }),
       TB_CP437("CPU: 80486 · SHARE: Detected")},
      {with([](ProbeResults& p) {
         p.Desqview = {0, 2, 60};
       }),
       TB_CP437("CPU: 80486 · DESQview: v2.60 Detected")},
      {with([](ProbeResults& p) {
         // Status 1 counts as detected just like 0, and the minor number is printed without
         // padding: 2 and 5 give "v2.5", not "v2.05".
         p.Desqview = {1, 2, 5};
       }),
       TB_CP437("CPU: 80486 · DESQview: v2.5 Detected")},
      {with([](ProbeResults& p) { p.NetWareLiteFlags = 4; }),
       TB_CP437("CPU: 80486 · NetWare Lite Detected")},
      {with([](ProbeResults& p) { p.NetWareLiteFlags = 1; }),
       TB_CP437("CPU: 80486 · NetWare Lite Detected")},
      {with([](ProbeResults& p) { p.CpuIndex = 11; }), "CPU: Unknown"},
      {with([](ProbeResults& p) { p.CpuIndex = 4; }), "CPU: V20"},
      {with([](ProbeResults& p) {
         p.ShareLoaded = true;
         p.Desqview = {0, 2, 60};
         p.NetWareLiteFlags = 2;
       }),
       TB_CP437("CPU: 80486 · SHARE: Detected · DESQview: v2.60 Detected · NetWare Lite Detected")},
  };
  for (const auto& c : cases) EXPECT_EQ(ProbeLine(c.probes), c.line);
}

// These are the values for which ProbeLine adds no note, so on a real host the line holds the CPU
// alone. The CPU name depends on the architecture of the build.
TEST(Probes, HostAnswers) {
  const ProbeResults probes = RunProbes();
  EXPECT_FALSE(probes.ShareLoaded);
  EXPECT_EQ(probes.Desqview.Status, 0xFF);
  EXPECT_EQ(probes.NetWareLiteFlags, 0);
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(CpuName(probes.CpuIndex), "80486");
#else
  EXPECT_EQ(CpuName(probes.CpuIndex), "Unknown");
#endif
}

}  // namespace
}  // namespace tb
