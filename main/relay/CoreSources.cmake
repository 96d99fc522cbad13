# The relay's plain C++ sources, shared by the main build and the fuzz build.
set(QUELLMARK_RELAY_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlayerRegistry.cpp
)
