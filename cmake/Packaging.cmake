# SPDX-License-Identifier: GPL-3.0-or-later
# The packages CPack makes of the installation (cmake/Install.cmake):
#   cpack -G DEB                                   in a Release build folder:
#                                                  tallybox_0.06~beta-1_<arch>.deb
#   cpack -G TGZ --config CPackSourceConfig.cmake  the source tarball, build folders left out
# The version 0.06ß is spelled 0.06~beta for Debian (~ sorts before the final 0.06); the number
# is project()'s, as for the programs.
set(CPACK_PACKAGE_NAME tallybox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}~beta)
set(CPACK_PACKAGE_VENDOR "The Tallybox project")
set(CPACK_PACKAGE_CONTACT "The Tallybox project <tallybox@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "today's callers and mail calls of a RemoteAccess BBS as display files")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description, below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Tallybox is a utility for the sysop of a RemoteAccess bulletin-board system
with a FrontDoor or InterMail mailer. It reads CONFIG.RA, LASTCALL.BBS,
INBOUND.HIS and OUTBOUND.HIS and writes TALLYBOX.ASC and TALLYBOX.ANS, display
files of three pages each: today's callers, today's inbound mail calls and
today's outbound mail calls with their totals. It suits boards that run in
DOSBox. tallybox-286 is the board's 80286 edition.")

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME tallybox-${CPACK_PACKAGE_VERSION})
# Left out of the source tarball: git's files, every build folder and the demo board. The
# patterns are regular expressions; [.] keeps them free of backslashes, which CPack's config
# file would take as escapes.
function(tallybox_path_pattern path out)
  string(REGEX REPLACE "([+.*()^$?|])" "[\\1]" pattern "${path}")
  set(${out} "^${pattern}/" PARENT_SCOPE)
endfunction()
tallybox_path_pattern(${CMAKE_CURRENT_SOURCE_DIR} tallybox_source)
set(CPACK_SOURCE_IGNORE_FILES
  "${tallybox_source}[.]git(/|$)"
  "${tallybox_source}build"
  "${tallybox_source}(demo|out)/"
  "${tallybox_source}compile_commands[.]json$")
if(NOT CMAKE_BINARY_DIR STREQUAL CMAKE_CURRENT_SOURCE_DIR)
  tallybox_path_pattern(${CMAKE_BINARY_DIR} tallybox_binary)
  list(APPEND CPACK_SOURCE_IGNORE_FILES "${tallybox_binary}")
endif()
include(CPack)
