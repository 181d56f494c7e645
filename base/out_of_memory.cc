// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/out_of_memory.h"

namespace tb {
namespace {

// One flag per thread: a guard on one thread leaves the others unchanged.
thread_local bool t_out_of_memory_throws = false;

}  // namespace

OutOfMemoryThrows::OutOfMemoryThrows() : previous_(t_out_of_memory_throws) {
  t_out_of_memory_throws = true;
}

OutOfMemoryThrows::~OutOfMemoryThrows() {
  // Putting back the saved value, not false, keeps an outer guard in force.
  t_out_of_memory_throws = previous_;
}

bool OutOfMemoryThrowsHere() {
  return t_out_of_memory_throws;
}

}  // namespace tb
