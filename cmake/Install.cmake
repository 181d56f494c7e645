# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where (below the prefix): the two programs, the manual page
# compressed (tallybox-286.1.gz a link to it), and in share/doc/tallybox/ the copyright, the
# guide (usage.md), the JSON Schema of tallybox.json and contrib/ as examples/, which name the
# tallybox of this installation. The Debian package (debian/) is this installation, with the
# changelog added and the guide compressed by debhelper.
include(GNUInstallDirs)
# Folders 0755 and files 0644 (the programs 0755) whatever the umask of the install.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(TALLYBOX_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tallybox)

install(TARGETS tallybox tallybox-286 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# gzip -9n: no name and no time stamp in the file, so that every build makes the same bytes.
set(TALLYBOX_GZ_DIR ${CMAKE_CURRENT_BINARY_DIR}/gz)
function(tallybox_gzip source name)
  add_custom_command(OUTPUT ${TALLYBOX_GZ_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TALLYBOX_GZ_DIR}
    COMMAND sh -c "gzip -9nc \"$0\" >\"$1\"" ${source} ${TALLYBOX_GZ_DIR}/${name}
    DEPENDS ${source} VERBATIM)
endfunction()
tallybox_gzip(${CMAKE_CURRENT_SOURCE_DIR}/docs/tallybox.1 tallybox.1.gz)
add_custom_target(tallybox_gz ALL DEPENDS ${TALLYBOX_GZ_DIR}/tallybox.1.gz)
file(MAKE_DIRECTORY ${TALLYBOX_GZ_DIR})
file(CREATE_LINK tallybox.1.gz ${TALLYBOX_GZ_DIR}/tallybox-286.1.gz SYMBOLIC)

install(FILES ${TALLYBOX_GZ_DIR}/tallybox.1.gz ${TALLYBOX_GZ_DIR}/tallybox-286.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES debian/copyright docs/usage.md docs/tallybox.schema.json
  DESTINATION ${TALLYBOX_DOCDIR})

# contrib/ names /usr/local/bin/tallybox; the installed examples name the installed program
# (/usr/bin/tallybox in the package), known only when the install runs.
file(GLOB TALLYBOX_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/contrib/*)
# The Windows batch file for Task Scheduler goes with the Windows programs, not in this install.
list(FILTER TALLYBOX_EXAMPLES EXCLUDE REGEX "\\.cmd$")
install(CODE "
  set(program \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tallybox\")
  set(made \"${CMAKE_CURRENT_BINARY_DIR}/examples\")
  file(MAKE_DIRECTORY \"\${made}\")
  set(sources \"${TALLYBOX_EXAMPLES}\")
  set(examples)
  foreach(source IN LISTS sources)
    get_filename_component(name \"\${source}\" NAME)
    file(READ \"\${source}\" text)
    string(REPLACE /usr/local/bin/tallybox \"\${program}\" text \"\${text}\")
    file(WRITE \"\${made}/\${name}\" \"\${text}\")
    list(APPEND examples \"\${made}/\${name}\")
  endforeach()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${TALLYBOX_DOCDIR}/examples\"
    TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES \${examples})
")
