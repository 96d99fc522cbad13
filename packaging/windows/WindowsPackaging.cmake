# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installation: the programs (they install themselves, app/ and tools/), with Qt's
# runtime and the compiler's beside them, the licences, and the icon. `cmake --install` of the
# windows build puts it all into one folder, which packaging/windows/make-installer turns into
# the NSIS installer and the zip:
#
#   quellmark-server.exe, quellmark-server-window.exe, quellmark-ctl.exe, quellmark-probe.exe
#   Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms\qwindows.dll, styles\qwindowsvistastyle.dll
#   libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll
#   LICENSE.txt, licences\...
#
# Included at the end of the top-level CMakeLists.txt on Windows, after every target is defined.

# Qt's libraries and the two plugins the window needs: its platform and its native style. The
# program without the window needs Qt Core alone; QtNetwork is not shipped, nothing uses it.
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets> DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# The compiler's runtime, which Qt and the programs link: GCC's C++ library and unwinder, and
# mingw-w64's threads (the posix thread model).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE quellmark_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE quellmark_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(QUELLMARK_WINPTHREAD libwinpthread-1.dll PATHS /usr/${MINGW_TRIPLET}/lib /usr/x86_64-w64-mingw32/lib
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
foreach(dll ${quellmark_libstdcxx} ${quellmark_libgcc} ${QUELLMARK_WINPTHREAD})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "The compiler's runtime ${dll} is missing: is the posix mingw-w64 toolchain installed?")
  endif()
endforeach()
install(FILES ${quellmark_libstdcxx} ${quellmark_libgcc} ${QUELLMARK_WINPTHREAD} DESTINATION .)

# Our licence; the others (Qt's LGPL, its third-party parts, the compiler's runtime) are gathered
# by make-installer from their sources, which the build machine has.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
