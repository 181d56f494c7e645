// SPDX-License-Identifier: GPL-3.0-or-later
// Work on several items at once: the readers' parts of a long history file, the syncs of the
// report files and of their folders.
#pragma once

#include <cstddef>
#include <functional>

namespace tb {

// Calls work(i) for each item index, every one but the first on a thread of its own, the first
// on this thread (and after it, on this thread too, any item whose thread cannot be had).
// Returns once every call is over. work must not throw.
void AtOnce(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace tb
