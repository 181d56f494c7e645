# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening of a build for an ELF host (TALLYBOX_HARDENING, on by default): the stack
# protector for functions with arrays or address-taken locals, stack clash and control-flow
# protection, _FORTIFY_SOURCE's checked string and buffer calls (optimised builds without a
# sanitizer, which checks those calls itself), full RELRO (relocations read-only and resolved
# at start) and position-independent programs (not in fully static links, as the cross
# toolchains make them).
#
# A distribution's own flags (CXXFLAGS and LDFLAGS, e.g. from dpkg-buildflags) come first on
# every command line; where they already choose _FORTIFY_SOURCE, their level stands. So the
# Debian package takes dpkg-buildflags' hardening, and this adds what that lacks on a release
# (stack clash and control-flow protection on bookworm).
option(TALLYBOX_HARDENING
       "Harden the build: stack protector, _FORTIFY_SOURCE, full RELRO, position-independent programs"
       ON)
if(NOT TALLYBOX_HARDENING OR WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

add_compile_options(-fstack-protector-strong)
# Where the compiler has them for the target: probes of every page of a large stack frame, and
# the processor's control-flow protection (CET on x86, pointer authentication and BTI on ARM).
# Each is tried with warnings as errors: clang takes a flag for another processor with a warning.
include(CheckCXXCompilerFlag)
set(CMAKE_REQUIRED_FLAGS -Werror)
foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "TALLYBOX_COMPILER_TAKES${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)
if(NOT TALLYBOX_SANITIZE AND NOT TALLYBOX_SANITIZE_THREAD AND NOT TALLYBOX_FUZZ AND
   NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  # Level 3 (glibc 2.34, GCC 12, clang 14) also checks sizes known only at run time. The -U
  # makes way for it where the compiler defines a level of its own.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
endif()
add_link_options(-Wl,-z,relro,-z,now)
if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static( |$)")
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
