// SPDX-License-Identifier: GPL-3.0-or-later
// The CPUs the process may use on Windows: those of its affinity mask (within its processor
// group), else the processors of the machine.
#include <thread>

#include "platform/cpu_quota.h"
#include "platform/win32/host.h"

namespace tb {

unsigned UsableCpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    unsigned cpus = 0;
    for (; process != 0; process &= process - 1) ++cpus;
    return cpus;
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

}  // namespace tb
