# SPDX-License-Identifier: GPL-3.0-or-later
# The project's CMake functions: every target of ours goes through one of them, so that each
# gets the same warnings and each module exports only its own folder.

# The system the build is for, as the names of the platform files say it: each interface to the
# operating system has one implementation per system, NameUnix.cpp and NameWindows.cpp, and the
# module's CMakeLists.txt picks ${QUELLMARK_SYSTEM}'s.
if(WIN32)
  set(QUELLMARK_SYSTEM Windows)
else()
  set(QUELLMARK_SYSTEM Unix)
endif()

# The compiler warnings every target of ours is built with. A warning fails the build when
# CMAKE_COMPILE_WARNING_AS_ERROR is on (CI turns it on).
function(quellmark_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# quellmark_module(NAME SOURCES ... [LINK ...]): one folder, one static library. Its folder is
# its include root, and only the modules it links to are visible to it: a lower module cannot
# include a higher one.
function(quellmark_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_LINK})
  quellmark_warnings(${name})
endfunction()

# quellmark_program(NAME SOURCES ... [LINK ...]): an executable of ours.
function(quellmark_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LINK})
  quellmark_warnings(${name})
endfunction()
