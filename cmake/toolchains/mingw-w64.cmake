# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's g++-mingw-w64-x86-64-posix (the POSIX threads
# flavour of MinGW-w64). The C and C++ run-times link statically, so tallybox.exe needs no
# MinGW DLL beside it; it runs on Windows 10 and later, and under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALLYBOX_CROSS_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLYBOX_CROSS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLYBOX_CROSS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLYBOX_CROSS_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TALLYBOX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(TALLYBOX_WINE wine)
if(TALLYBOX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLYBOX_WINE})
endif()
