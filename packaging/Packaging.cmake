# Installation of the desktop entry and the icons, and the Debian package built from everything
# `cmake --install` puts in place. The programs install themselves (app/, tools/probe/).
#
#   cmake --install BUILD --prefix /usr/local      # a plain installation
#   cd BUILD && cpack -G DEB                       # quellmark-server_<version>_<arch>.deb
#
# Included at the end of the top-level CMakeLists.txt, after every target is defined.

include(GNUInstallDirs)

# The menu entry, and the icon it names in two sizes of the hicolor theme: the 32x32 picture
# the window uses, and the drawing it was made from for every other size.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quellmark-server.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/main/window/resources/quellmark.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME quellmark-server.png)
install(FILES ${PROJECT_SOURCE_DIR}/main/window/resources/quellmark.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME quellmark-server.svg)

# The system service: installed, never enabled (the package has no maintainer scripts). A fixed
# lib/systemd/system rather than CMAKE_INSTALL_LIBDIR, which on Debian names the multiarch
# directory; systemd reads units from /usr/lib/systemd/system and /usr/local/lib/systemd/system.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quellmark-server.service DESTINATION lib/systemd/system)

# quellmark-ctl's manual page (the program installs itself, tools/ctl/).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/man/quellmark-ctl.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(QUELLMARK_PACKAGE_MAINTAINER "Quellmark Server maintainers <quellmark-server@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME quellmark-server)
set(CPACK_PACKAGE_VENDOR "Quellmark")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUELLMARK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "team server for a networked game, with an operator window")
# Lines of at most 76 characters, as Debian's tools show them; an empty line starts a paragraph.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quellmark Server coordinates a team of players of a networked game. The\n"
    "players' companion clients connect over TCP port 27030; the server keeps\n"
    "the list of players, relays their chat, and passes on what the operator\n"
    "sets in its window: a welcome text, further settings, the game status and\n"
    "the game host's address. It also picks the game host out of the game's\n"
    "console dumps in its working directory.\n"
    "\n"
    "The package also holds quellmark-probe, a command-line player for checking\n"
    "a server.")
# Installed paths are /usr/bin/..., /usr/share/...; `cmake --install` keeps its own prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package ships the programs without their debugging information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUELLMARK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps declares the libraries the programs link against (Qt, the C++ runtime).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's design font is replaced by Liberation Sans, whose widths match it best.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)

include(CPack)
