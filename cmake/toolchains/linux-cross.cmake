# SPDX-License-Identifier: GPL-3.0-or-later
# Shared part of the Linux cross toolchains: TALLYBOX_CROSS_TRIPLET names the target (the
# prefix of Debian's cross compiler and its sysroot under /usr/<triplet>).
set(CMAKE_C_COMPILER ${TALLYBOX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TALLYBOX_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TALLYBOX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Programs of the target run through qemu where a build or a test needs to run one.
find_program(TALLYBOX_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR}-static qemu-${CMAKE_SYSTEM_PROCESSOR})
if(TALLYBOX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYBOX_QEMU})
endif()
