# Sanitizer and fuzzing builds (clang only). The flags apply to every target of the build folder,
# so the program's code, the unit tests and the fuzz targets are instrumented alike.
#   VERBASTRA_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer; undefined behaviour aborts.
#   VERBASTRA_FUZZ:     the same, plus the coverage libFuzzer steers by, and the targets in tests/fuzz.
if(NOT (VERBASTRA_SANITIZE OR VERBASTRA_FUZZ))
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "Sanitizer and fuzzing builds need clang: configure with CC=clang CXX=clang++")
endif()

set(VERBASTRA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_compile_options(${VERBASTRA_SANITIZER_FLAGS})
add_link_options(${VERBASTRA_SANITIZER_FLAGS})
if(VERBASTRA_FUZZ)
  # Coverage counters everywhere; only the fuzz targets link libFuzzer's main().
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The runtimes' default options and the leak suppressions are compiled into every test program,
# so they hold however it is started (ctest, test discovery, by hand). The environment's
# ASAN_OPTIONS / LSAN_OPTIONS still add to them.
set(VERBASTRA_LSAN_SUPPRESSIONS_FILE ${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp)
file(READ ${VERBASTRA_LSAN_SUPPRESSIONS_FILE} VERBASTRA_LSAN_SUPPRESSIONS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VERBASTRA_LSAN_SUPPRESSIONS_FILE})
configure_file(${CMAKE_SOURCE_DIR}/tests/sanitizers/sanitizer_defaults.cpp.in
               ${CMAKE_BINARY_DIR}/generated/sanitizer_defaults.cpp @ONLY)
add_library(verbastra_sanitizer_defaults OBJECT ${CMAKE_BINARY_DIR}/generated/sanitizer_defaults.cpp)
