# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzz build: clang only (the fuzzing engine is clang's). Every source, the project's
# included, gets the coverage hooks and the sanitizers: the fuzzer steers by the coverage of the
# code under test, and ASan must see that code's own accesses. Any report stops the run: a
# finding must not scroll past as a warning.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
endif()
set(quellmark_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
add_compile_options(-O1 -g ${quellmark_fuzz_flags})
add_link_options(-fsanitize=address,undefined)
