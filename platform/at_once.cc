// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/at_once.h"

#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace tb {

// Starts the threads first, then works through item 0 and the refused items here, and joins last,
// since the threads use work by reference.
void AtOnce(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::vector<std::thread> others;
  std::vector<std::size_t> here;  // items whose thread could not be had
  others.reserve(count);
  // Reserved up front so that push_back in the handlers needs no memory when memory has run out.
  here.reserve(count);
  for (std::size_t i = 1; i < count; ++i) {
    try {
      others.emplace_back([&work, i] { work(i); });
    } catch (const std::system_error&) {
      here.push_back(i);
    } catch (const std::bad_alloc&) {
      here.push_back(i);
    }
  }
  if (count > 0) work(0);
  for (const std::size_t i : here) work(i);
  for (std::thread& other : others) other.join();
}

}  // namespace tb
