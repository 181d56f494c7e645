// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/probes.h"

#include <array>

#include "base/text.h"
#include "platform/cp437.h"
#include "platform/system.h"

namespace tb {

std::string CpuName(int index) {
  // The position is the processor index, so the order is fixed; a twelfth name needs both the
  // array size and the bound of 10 below raised.
  static constexpr std::array<const char*, 11> kNames = {
      "8088", "8086", "80C88", "80C86", "V20", "V30", "80188", "80186", "80286", "80386", "80486"};
  if (index < 0 || index > 10) return "Unknown";
  return kNames[static_cast<std::size_t>(index)];
}

ProbeResults RunProbes() {
  ProbeResults probes;
  if (HostShareLoaded()) probes.ShareLoaded = true;
  probes.CpuIndex = HostCpuIndex();
  const DesqviewAnswer dv = HostDesqview();
  probes.Desqview = {dv.status, dv.major, dv.minor};
  // Check n sets bit n: when only checks 0 and 2 succeed, the flags become 1 | 4 = 5.
  for (int check = 0; check < 3; ++check)
    if (HostNetWareLiteCheck(check))
      probes.NetWareLiteFlags |= static_cast<std::uint8_t>(1 << check);
  return probes;
}

std::string ProbeLine(const ProbeResults& probes) {
  std::string line = "CPU: " + CpuName(probes.CpuIndex);
  if (probes.ShareLoaded) line += TB_CP437(" · SHARE: Detected");
  // Only 0xFF means absent: a default ProbeResults, with Status 0, would still get the DESQview
  // note.
  if (probes.Desqview.Status != 0xFF)
    line += std::string(TB_CP437(" · DESQview: v")) + NumStr(probes.Desqview.Major) + "." +
            NumStr(probes.Desqview.Minor) + " Detected";
  // One note, however many of the three bits are set.
  if (probes.NetWareLiteFlags != 0) line += TB_CP437(" · NetWare Lite Detected");
  return line;
}

}  // namespace tb
