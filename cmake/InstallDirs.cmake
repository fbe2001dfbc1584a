# Where things are installed, known before the folders are built: the
# programs compile in where the package puts them.
#
# The package installs under RUMOUR_PACKAGE_PREFIX (/usr) and makes the
# board's store RUMOUR_STORE_DIR (/var/lib/rumour) at its first install. An
# executable in <root>/usr/bin started by its bare name takes
# <root>/var/lib/rumour as its program directory (<root> is empty on the
# running system; dpkg --root and a staged install give another).

include(GNUInstallDirs)

set(RUMOUR_PACKAGE_PREFIX /usr)
set(RUMOUR_PACKAGE_PROGRAMS_DIR ${RUMOUR_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR})
set(RUMOUR_STORE_DIR /var/lib/rumour)
set(RUMOUR_SAMPLE_BOARD_DIR ${RUMOUR_PACKAGE_PREFIX}/${CMAKE_INSTALL_DATADIR}/rumour/board)

set(RUMOUR_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/rumour CACHE STRING
    "Where the plug-ins are installed, relative to the prefix")
if(IS_ABSOLUTE ${RUMOUR_PLUGIN_DIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_BINDIR})
  message(FATAL_ERROR "CMAKE_INSTALL_BINDIR and RUMOUR_PLUGIN_DIR must be relative to the prefix")
endif()
