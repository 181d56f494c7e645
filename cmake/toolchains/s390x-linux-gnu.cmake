# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for IBM Z Linux (big-endian) with Debian's g++-s390x-linux-gnu, linked statically; the
# programs run under qemu-s390x-static (Debian's qemu-user-static) or on such a machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
