// SPDX-License-Identifier: GPL-3.0-or-later
// The signals whose default action ends a process, but the faults of a program itself: those
// that must end a run as SIGTERM does (platform/process.h).
#pragma once

#include <csignal>
#include <vector>

namespace tb::testing {

inline std::vector<int> TerminatingSignals() {
  std::vector<int> signals = {SIGTERM, SIGHUP,  SIGALRM, SIGUSR1,   SIGUSR2,
                              SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
#ifdef __linux__
  for (const int s : {SIGIO, SIGPWR, SIGSTKFLT}) signals.push_back(s);
#endif
#ifdef SIGRTMIN
  for (const int s : {SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) signals.push_back(s);
#endif
  return signals;
}

}  // namespace tb::testing
