# SPDX-License-Identifier: GPL-3.0-or-later
# What a Windows build adds to the programs.

# quellmark_windows_resources(TARGET DESCRIPTION): the program's icon and version information,
# from packaging/windows/program.rc.in, compiled by windres into the .exe. Nothing elsewhere.
function(quellmark_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(QUELLMARK_RC_NAME ${target})
  set(QUELLMARK_RC_DESCRIPTION "${description}")
  set(QUELLMARK_RC_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/quellmark-server.ico)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
endfunction()
