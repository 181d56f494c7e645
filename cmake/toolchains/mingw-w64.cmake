# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's g++-mingw-w64-x86-64-posix (the POSIX threads
# flavour of MinGW-w64). The C and C++ run-times link statically, so tallybox.exe needs no
# MinGW DLL beside it; it runs on Windows 10 and later, and under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALLYBOX_CROSS_TRIPLET x86_64-w64-mingw32)
set(TALLYBOX_CROSS_SUFFIX -posix)
set(TALLYBOX_CROSS_RUNNER wine)
set(CMAKE_RC_COMPILER ${TALLYBOX_CROSS_TRIPLET}-windres)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
