# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 32-bit ARM Linux with hardware floating point (armhf: Raspberry Pi OS's
# 32-bit edition and older boards) with Debian's g++-arm-linux-gnueabihf, linked statically;
# the programs run under qemu-arm-static (Debian's qemu-user-static) or on such a machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TALLYBOX_CROSS_TRIPLET arm-linux-gnueabihf)
set(TALLYBOX_CROSS_RUNNER qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
