// SPDX-License-Identifier: GPL-3.0-or-later
// The system probes asked once at start-up, and the banner's probe line built from their
// answers: "CPU: 80486" and the SHARE, DESQview and NetWare Lite notes that apply.
#pragma once

#include <cstdint>
#include <string>

namespace tb {

struct DesqviewInfo {
  std::uint8_t Status = 0;  // 0xFF: absent
  std::uint8_t Major = 0;
  std::uint8_t Minor = 0;
};

struct ProbeResults {
  bool ShareLoaded = false;
  int CpuIndex = 0;  // of the processor table (CpuName)
  DesqviewInfo Desqview;
  std::uint8_t NetWareLiteFlags = 0;  // bits 0-2: the D800h, D880h and D8C0h checks
};

// The processor table entry for an index, "Unknown" above 10.
std::string CpuName(int index);
// Asks the host, in this order: SHARE (HostShareLoaded), the processor (HostCpuIndex), DESQview
// (HostDesqview) and the three NetWare Lite checks (HostNetWareLiteCheck).
ProbeResults RunProbes();
// The probe line's text, without its line end (CP437).
std::string ProbeLine(const ProbeResults& probes);

}  // namespace tb
