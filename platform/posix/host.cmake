# SPDX-License-Identifier: GPL-3.0-or-later
# The POSIX host (platform/posix/): which of the calls that not every POSIX system has the
# target has. Each found call is a compile definition of the platform layer's sources
# (TALLYBOX_HOST_DEFINITIONS); where one is missing, its source uses a portable fallback.
# TALLYBOX_POSIX_FALLBACKS=ON leaves every one of them out, so that a Linux build runs the
# fallbacks that a host without them would (tools/test.sh builds and tests it).
option(TALLYBOX_POSIX_FALLBACKS
       "Build the POSIX host with the portable fallback of every call that not all POSIX hosts have"
       OFF)

include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#include <sys/uio.h>
int main() { iovec v{}; return static_cast<int>(::preadv2(0, &v, 1, 0, RWF_NOWAIT)); }]]
  TALLYBOX_HAVE_PREADV2_NOWAIT)
check_cxx_source_compiles([[
#include <sys/mman.h>
int main() { unsigned char v[1]; return ::mincore(nullptr, 1, v); }]]
  TALLYBOX_HAVE_MINCORE)
check_cxx_source_compiles([[
#include <sys/stat.h>
int main() { struct stat st{}; return static_cast<int>(st.st_ctim.tv_nsec + st.st_atim.tv_nsec +
                                                      st.st_mtim.tv_nsec); }]]
  TALLYBOX_HAVE_STAT_TIMESPEC)
check_cxx_source_compiles([[
#include <linux/magic.h>
#include <sys/vfs.h>
int main() { struct statfs fs{}; ::fstatfs(0, &fs);
             return static_cast<int>(fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC ||
                                     fs.f_type == DEBUGFS_MAGIC || fs.f_type == TRACEFS_MAGIC); }]]
  TALLYBOX_HAVE_STATFS_MAGIC)
check_cxx_source_compiles([[
#include <fcntl.h>
int main() { return O_PATH | F_OFD_GETLK; }]]
  TALLYBOX_HAVE_LINUX_FCNTL)
check_cxx_source_compiles([[
#include <unistd.h>
int main() { unsigned char b[8]; return ::getentropy(b, sizeof b); }]]
  TALLYBOX_HAVE_GETENTROPY)
check_cxx_source_compiles([[
#include <ctime>
int main() { std::tm t{}; return static_cast<int>(t.tm_gmtoff); }]]
  TALLYBOX_HAVE_TM_GMTOFF)
check_cxx_source_compiles([[
#include <sched.h>
int main() { cpu_set_t set; CPU_ZERO(&set); return ::sched_getaffinity(0, sizeof set, &set) + CPU_COUNT(&set); }]]
  TALLYBOX_HAVE_SCHED_GETAFFINITY)
check_cxx_source_compiles([[
#include <mach-o/dyld.h>
int main() { unsigned size = 0; return _NSGetExecutablePath(nullptr, &size); }]]
  TALLYBOX_HAVE_NSGETEXECUTABLEPATH)
set(CMAKE_REQUIRED_LIBRARIES ${CMAKE_DL_LIBS})
check_cxx_source_compiles([[
#include <dlfcn.h>
int f() { return 0; }
int main() { Dl_info info{}; return ::dladdr(reinterpret_cast<void*>(&f), &info); }]]
  TALLYBOX_HAVE_DLADDR)
unset(CMAKE_REQUIRED_LIBRARIES)

set(TALLYBOX_HOST_DEFINITIONS "")
set(TALLYBOX_HOST_LIBRARIES "")
# dladdr is the portable fallback of the program's own path itself: it stays in every build.
if(TALLYBOX_HAVE_DLADDR)
  list(APPEND TALLYBOX_HOST_DEFINITIONS TALLYBOX_HAVE_DLADDR)
  list(APPEND TALLYBOX_HOST_LIBRARIES ${CMAKE_DL_LIBS})
endif()
if(NOT TALLYBOX_POSIX_FALLBACKS)
  foreach(call PREADV2_NOWAIT MINCORE STAT_TIMESPEC STATFS_MAGIC GETENTROPY TM_GMTOFF
               NSGETEXECUTABLEPATH SCHED_GETAFFINITY)
    if(TALLYBOX_HAVE_${call})
      list(APPEND TALLYBOX_HOST_DEFINITIONS TALLYBOX_HAVE_${call})
    endif()
  endforeach()
  if(TALLYBOX_HAVE_LINUX_FCNTL)
    list(APPEND TALLYBOX_HOST_DEFINITIONS TALLYBOX_HAVE_O_PATH TALLYBOX_HAVE_OFD_LOCKS)
  endif()
  # The program's own path as Linux's proc file system tells it, and the CPU quotas of the
  # process's control groups as Linux's cgroup files give them.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND TALLYBOX_HOST_DEFINITIONS TALLYBOX_HAVE_PROC_SELF_EXE TALLYBOX_HAVE_CGROUP_FILES)
  endif()
endif()
