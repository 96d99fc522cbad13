# SPDX-License-Identifier: GPL-3.0-or-later
# Installation of the desktop entry and the icons, and the Debian package built from everything
# `cmake --install` puts in place. The programs install themselves (app/, tools/probe/).
#
#   cmake --install BUILD --prefix /usr/local      # a plain installation
#   cd BUILD && cpack -G DEB                       # quellmark-server_<version>_<arch>.deb
#
# Included at the end of the top-level CMakeLists.txt, after every target is defined.

include(GNUInstallDirs)

# Two packages from the one installation, by component:
#   quellmark-server         (component server, the default): quellmark-server, quellmark-ctl
#                            with its bash completion, quellmark-probe, the system service and
#                            its socket, the manual pages and the documentation; Qt Core only,
#                            no GUI library
#   quellmark-server-window  (component window): the window program, the desktop entry and the
#                            icons; it depends on the first
# The programs install themselves (app/, tools/probe/); CMAKE_INSTALL_DEFAULT_COMPONENT_NAME,
# set before them, puts everything not marked otherwise into the server package.

# The menu entry, and the icon it names in two sizes of the hicolor theme: the 32x32 picture
# the window uses, and the drawing it was made from for every other size.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quellmark-server.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
install(FILES ${PROJECT_SOURCE_DIR}/main/window/resources/quellmark.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME quellmark-server.png COMPONENT window)
install(FILES ${PROJECT_SOURCE_DIR}/main/window/resources/quellmark.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME quellmark-server.svg COMPONENT window)

# The system service: installed, never enabled by the package. A fixed lib/systemd/system rather
# than CMAKE_INSTALL_LIBDIR, which on Debian names the multiarch directory; systemd reads units
# from /usr/lib/systemd/system and /usr/local/lib/systemd/system. The service's user comes
# from sysusers.d.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quellmark-server.service ${CMAKE_CURRENT_LIST_DIR}/quellmark-server.socket
        DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quellmark-server.sysusers DESTINATION lib/sysusers.d
        RENAME quellmark-server.conf COMPONENT server)
# The state directory and the dump directory in it, with the dump group (tmpfiles.d).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quellmark-server.tmpfiles DESTINATION lib/tmpfiles.d
        RENAME quellmark-server.conf COMPONENT server)
# quellmark-ctl's completion, where bash-completion looks for it by the command's name.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quellmark-ctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quellmark-ctl COMPONENT server)
# The service's options: /etc/default, whatever the prefix. Only the package has it (it is a
# conffile there); a plain `cmake --install` leaves /etc alone.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/quellmark-server.default DESTINATION ../etc/default
        RENAME quellmark-server COMPONENT server EXCLUDE_FROM_ALL)

# The manual pages and the Debian changelog, compressed as Debian wants them (gzip -9, no name
# or time stamp); the documents as they are. Each package has its own copyright and changelog.
set(quellmark_compressed)
foreach(source quellmark-server.1 quellmark-probe.1 quellmark-ctl.1 debian/changelog)
  get_filename_component(name ${source} NAME)
  set(target ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/packaging
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/${source} > ${target}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${source} VERBATIM)
  list(APPEND quellmark_compressed ${target})
endforeach()
add_custom_target(quellmark_package_files ALL DEPENDS ${quellmark_compressed})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/quellmark-server.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/quellmark-probe.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/quellmark-ctl.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
# The README with docs/ beside it as in the source tree, so that its links and pictures work.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quellmark-server
        COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/docs/operator.md ${PROJECT_SOURCE_DIR}/docs/protocol.md
              ${PROJECT_SOURCE_DIR}/docs/control.md ${PROJECT_SOURCE_DIR}/docs/portability.md
              ${PROJECT_SOURCE_DIR}/docs/windows-build.md
              ${PROJECT_SOURCE_DIR}/docs/window.png ${PROJECT_SOURCE_DIR}/docs/bind-error.png
              ${PROJECT_SOURCE_DIR}/docs/event-log.png ${PROJECT_SOURCE_DIR}/docs/error-box.png
              ${PROJECT_SOURCE_DIR}/docs/texts-marked.png
              ${PROJECT_SOURCE_DIR}/docs/ban-dialog.png ${PROJECT_SOURCE_DIR}/docs/bans.png
              ${PROJECT_SOURCE_DIR}/docs/window-windows.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quellmark-server/docs COMPONENT server)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/quellmark-server-window.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quellmark-server-window
        COMPONENT window)
foreach(component server window)
  set(package quellmark-server)
  if(component STREQUAL "window")
    set(package quellmark-server-window)
  endif()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
                ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()


set(QUELLMARK_PACKAGE_MAINTAINER "Quellmark Server maintainers <quellmark-server@example.org>"
    CACHE STRING "The Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME quellmark-server)
set(CPACK_PACKAGE_VENDOR "Quellmark")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUELLMARK_PACKAGE_MAINTAINER}")
# Installed paths are /usr/bin/..., /usr/share/...; `cmake --install` keeps its own prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The packages ship the programs without their debugging information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUELLMARK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps declares the libraries the programs link against (Qt, the C++ runtime).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Maintainer scripts and conffiles list: mode 0755 and 0644 whatever the checkout says.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quellmark-server)
set(CPACK_COMPONENT_SERVER_DESCRIPTION [=[team server for a networked game
Quellmark Server coordinates a team of players of a networked game. The
players' companion clients connect over TCP port 27030; the server keeps
the list of players, relays their chat, and passes on a welcome text,
further settings, the game status and the game host's address. It also
picks the game host out of the game's console dumps.

This package holds the server without its window, which needs Qt Core
only, and a system service that runs it, with the players' port held by
systemd and what the operator sets kept across restarts;
quellmark-ctl, which operates a running server through its control
socket, with its bash completion; and quellmark-probe, a command-line
player for checking a server. The operator's window is in the package
quellmark-server-window.]=])
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME quellmark-server-window)
set(CPACK_COMPONENT_WINDOW_DESCRIPTION [=[team server for a networked game - operator's window
Quellmark Server coordinates a team of players of a networked game. The
players' companion clients connect over TCP port 27030; the server keeps
the list of players, relays their chat, and passes on what the operator
sets in its window: a welcome text, further settings, the game status
and the game host's address.

This package holds the operator's window, which quellmark-server opens
when it has a display, with its menu entry and icons.]=])
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "quellmark-server (= ${PROJECT_VERSION})")
# The window's design font is replaced by Liberation Sans, whose widths match it best.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS fonts-liberation2)

include(CPack)
