# Test builds only: AddressSanitizer and UBSan for the host and its tests, and libFuzzer's
# coverage for the fuzz targets (tests/fuzz). scripts/sanitize-build.sh makes such a tree.
option(LARKSPAN_SANITIZE "Build everything with AddressSanitizer and UBSan" OFF)
option(LARKSPAN_FUZZ "Also build the fuzz targets (clang; turns LARKSPAN_SANITIZE on)" OFF)
if(LARKSPAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(LARKSPAN_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(LARKSPAN_SANITIZE)
  # Any report ends the program, so a test or a fuzz run fails on it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
