# SPDX-License-Identifier: GPL-3.0-or-later
# Shared part of the cross toolchains. The including file sets CMAKE_SYSTEM_NAME and
# CMAKE_SYSTEM_PROCESSOR and, where the Linux defaults do not fit, TALLYBOX_CROSS_TRIPLET (the
# prefix of Debian's cross compiler and its root under /usr/<triplet>; <processor>-linux-gnu),
# TALLYBOX_CROSS_SUFFIX (the compiler's flavour; none) and TALLYBOX_CROSS_RUNNER (what runs the
# target's programs here; qemu-<processor>-static). The programs link statically, so they need
# no target run-time beside them.
if(NOT DEFINED TALLYBOX_CROSS_TRIPLET)
  set(TALLYBOX_CROSS_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
  set(TALLYBOX_CROSS_RUNNER qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
endif()
set(CMAKE_C_COMPILER ${TALLYBOX_CROSS_TRIPLET}-gcc${TALLYBOX_CROSS_SUFFIX})
set(CMAKE_CXX_COMPILER ${TALLYBOX_CROSS_TRIPLET}-g++${TALLYBOX_CROSS_SUFFIX})
set(CMAKE_FIND_ROOT_PATH /usr/${TALLYBOX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(TALLYBOX_CROSS_RUNNER_PATH ${TALLYBOX_CROSS_RUNNER})
if(TALLYBOX_CROSS_RUNNER_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYBOX_CROSS_RUNNER_PATH})
endif()
