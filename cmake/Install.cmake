# Installation and the Debian package.
#
#   bin/                         vivazu, murmel, pexhost
#   lib/rumour/                  VIVAZU.PEX, MURMEL.PEX, SHOWSCR.PEX (pexhost
#                                finds a plug-in named without a directory here)
#   share/rumour/board/          the sample board (the package's first install
#                                copies its control file and screen into
#                                /var/lib/rumour)
#   share/doc/rumour/            README.md, copyright, changelog.gz
#   share/doc/rumour/examples/   each folder of examples/ but the sample board
#   share/man/man1/              vivazu.1.gz, murmel.1.gz, pexhost.1.gz
#
# pexhost finds the plug-ins relative to its own directory, so
# `cmake --install build --prefix DIR` works for any DIR. The install
# directories themselves are set in InstallDirs.cmake.

file(RELATIVE_PATH RUMOUR_PLUGINS_FROM_PROGRAMS /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${RUMOUR_PLUGIN_DIR})
configure_file(${PROJECT_SOURCE_DIR}/pex/runner/installed_paths.h.in
               ${PROJECT_BINARY_DIR}/generated/pex/runner/installed_paths.h @ONLY)
target_include_directories(pexhost PRIVATE ${PROJECT_BINARY_DIR}/generated)

set(packaging ${PROJECT_BINARY_DIR}/packaging)

# Manual pages and the changelog go out compressed, as Debian has them:
# gzip -9n, so the same source gives the same bytes.
find_program(RUMOUR_GZIP gzip REQUIRED)
function(rumour_gzip source target)
  add_custom_command(OUTPUT ${target} COMMAND ${RUMOUR_GZIP} -9nc ${source} > ${target}
                     DEPENDS ${source} VERBATIM)
endfunction()
file(GLOB manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(compressed_pages "")
foreach(page ${manual_pages})
  get_filename_component(name ${page} NAME)
  rumour_gzip(${page} ${packaging}/man/${name}.gz)
  list(APPEND compressed_pages ${packaging}/man/${name}.gz)
endforeach()
rumour_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${packaging}/changelog.gz)
add_custom_target(compressed_documents ALL DEPENDS ${compressed_pages} ${packaging}/changelog.gz)

# The copyright file in Debian's machine-readable form, made from LICENSE:
# its copyright line and its permission text as the Expat licence.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${licence}")
set(copyright_holders "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission is hereby granted" permission_start)
string(SUBSTRING "${licence}" ${permission_start} -1 permission)
string(STRIP "${permission}" permission)
string(REGEX REPLACE "\n\n" "\n.\n" permission "${permission}")
string(REGEX REPLACE "\n" "\n " permission "${permission}")
file(WRITE ${packaging}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: rumour\n"
     "\n"
     "Files: *\n"
     "Copyright: ${copyright_holders}\n"
     "License: Expat\n"
     " ${permission}\n")

install(TARGETS vivazu murmel pexhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vivazu_pex murmel_pex showscr_pex LIBRARY DESTINATION ${RUMOUR_PLUGIN_DIR})
# The sample board's README describes the source tree's copy; it is no data.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/board/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/rumour/board PATTERN README.md EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${packaging}/copyright ${packaging}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Every other folder of examples/ is the sysop's to read and copy.
file(GLOB example_folders LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*)
foreach(folder ${example_folders})
  if(IS_DIRECTORY ${folder} AND NOT folder STREQUAL ${PROJECT_SOURCE_DIR}/examples/board)
    install(DIRECTORY ${folder} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  endif()
endforeach()
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The maintainer scripts: the store at the first install, removed at a purge.
foreach(script postinst postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${script}.in ${packaging}/${script} @ONLY)
endforeach()

# cpack -G DEB: the programs, plug-ins, sample board and documentation; the
# tests and their tools are not part of it.
set(RUMOUR_MAINTAINER "Rumour maintainers <maintainers@rumour.example>" CACHE STRING
    "The package's Maintainer field: a name and a mail address")
set(CPACK_PACKAGE_NAME rumour)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${RUMOUR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RUMOUR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "BBS rumour door, picker and plug-ins for Linux boards")
# Lines of at most 80 columns, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "Callers of a bulletin board add one-line rumours to a shared store with\n\
the door murmel; vivazu picks one at random into an ANSI screen file for\n\
the board to show. pexhost runs the same jobs as plug-ins (VIVAZU.PEX,\n\
MURMEL.PEX, SHOWSCR.PEX). The store is /var/lib/rumour, writable by the\n\
group rumour.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${RUMOUR_PACKAGE_PREFIX})
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/postinst ${packaging}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The first install makes the group rumour with addgroup.
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
find_program(RUMOUR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RUMOUR_DPKG_SHLIBDEPS)
  # The run-time libraries the programs really link: libc, the C++ run time, ncurses.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  list(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS libc6 libstdc++6 libgcc-s1 libncursesw6 libtinfo6)
endif()
list(JOIN CPACK_DEBIAN_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
