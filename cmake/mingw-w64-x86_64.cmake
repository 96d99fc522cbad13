# SPDX-License-Identifier: GPL-3.0-or-later
# CMake toolchain file for 64-bit Windows with Debian's mingw-w64 cross compilers, in their posix
# thread model (std::thread and std::mutex need it; the cached Qt is built with it too).
# scripts/build-qt-windows builds Qt with this file and keeps a copy of it in the Qt prefix; the
# prefix's qt.toolchain.cmake, which its bin/qt-cmake uses, loads that copy for every project
# built against that Qt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Headers, libraries and CMake packages come from the Windows side only; programs (moc, rcc,
# windres...) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
