// SPDX-License-Identifier: GPL-3.0-or-later
// Whether an exhausted heap on this thread ends the run or throws. The app's out-of-memory exit
// (app/run_end.h) ends the run with run-time error 203 unless the thread has said it will catch
// std::bad_alloc itself, as a reader working on two threads does, so that it can end the run in
// the order one thread would have met it.
#pragma once

namespace tb {

// While one lives, an exhausted heap on this thread throws std::bad_alloc instead of ending the
// run. They nest.
class OutOfMemoryThrows {
 public:
  OutOfMemoryThrows();
  ~OutOfMemoryThrows();
  OutOfMemoryThrows(const OutOfMemoryThrows&) = delete;
  OutOfMemoryThrows& operator=(const OutOfMemoryThrows&) = delete;

 private:
  bool previous_;
};

// True while an OutOfMemoryThrows lives on this thread.
bool OutOfMemoryThrowsHere();

}  // namespace tb
