# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for IBM Z Linux (big-endian) with Debian's g++-s390x-linux-gnu. The programs
# link statically, so they run under qemu-s390x-static without a target C++ library.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TALLYBOX_CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
