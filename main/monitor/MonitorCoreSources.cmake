# The console dump monitor's plain C++ sources (no Qt), shared by the main build and the fuzz build.
set(QUELLMARK_MONITOR_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ByteSearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DumpLineScanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DumpReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DumpFileReading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DumpName.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DumpFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsoleDumpScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DumpScan.cpp
)
