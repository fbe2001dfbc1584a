# Installation and the Debian package.
#
#   bin/                       vivazu, murmel, pexhost
#   lib/rumour/                VIVAZU.PEX, MURMEL.PEX, SHOWSCR.PEX (pexhost finds
#                              a plug-in named without a directory here)
#   share/rumour/board/        the sample board
#   share/doc/rumour/          README.md
#   share/man/man1/            vivazu.1, murmel.1, pexhost.1
#
# pexhost finds the plug-ins relative to its own directory, so
# `cmake --install build --prefix DIR` works for any DIR.

include(GNUInstallDirs)

set(RUMOUR_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/rumour CACHE STRING
    "Where the plug-ins are installed, relative to the prefix")
file(RELATIVE_PATH RUMOUR_PLUGINS_FROM_PROGRAMS /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${RUMOUR_PLUGIN_DIR})
if(IS_ABSOLUTE ${RUMOUR_PLUGIN_DIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_BINDIR})
  message(FATAL_ERROR "CMAKE_INSTALL_BINDIR and RUMOUR_PLUGIN_DIR must be relative to the prefix")
endif()
configure_file(${PROJECT_SOURCE_DIR}/pex/runner/installed_paths.h.in
               ${PROJECT_BINARY_DIR}/generated/pex/runner/installed_paths.h @ONLY)
target_include_directories(pexhost PRIVATE ${PROJECT_BINARY_DIR}/generated)

install(TARGETS vivazu murmel pexhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vivazu_pex murmel_pex showscr_pex LIBRARY DESTINATION ${RUMOUR_PLUGIN_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/board/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/rumour/board)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack -G DEB: the programs, plug-ins, sample board and documentation; the
# tests and their tools are not part of it.
set(CPACK_PACKAGE_NAME rumour)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Rumour maintainers <rumour@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "BBS rumour door, picker and plug-ins for Linux boards")
set(CPACK_PACKAGE_DESCRIPTION
    "Callers of a bulletin board add one-line rumours to a shared store with the door murmel;\n\
vivazu picks one at random into an ANSI screen file for the board to show.\n\
pexhost runs the same jobs as plug-ins (VIVAZU.PEX, MURMEL.PEX, SHOWSCR.PEX).")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
find_program(RUMOUR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RUMOUR_DPKG_SHLIBDEPS)
  # The run-time libraries the programs really link: libc, the C++ run time, ncurses.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libncursesw6, libtinfo6")
endif()
include(CPack)
