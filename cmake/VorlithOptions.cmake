# Build options, warnings and sanitizer flags shared by every target.
option(VORLITH_BUILD_TESTS "Build the C++ core tests" OFF)
option(VORLITH_BUILD_MODULE "Build the Python extension module outside scikit-build" OFF)
option(VORLITH_BUILD_BENCH "Build the core bench drivers of bench/cpp" OFF)
option(VORLITH_BUILD_FUZZERS "Build the libFuzzer targets (clang)" OFF)
option(VORLITH_WERROR "Treat warnings as errors" OFF)
set(VORLITH_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined | thread")

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

find_program(VORLITH_CCACHE ccache)
if(VORLITH_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${VORLITH_CCACHE}")
endif()

add_library(vorlith_warnings INTERFACE)
target_compile_options(vorlith_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wimplicit-fallthrough)
if(VORLITH_WERROR)
  target_compile_options(vorlith_warnings INTERFACE -Werror)
endif()

if(VORLITH_SANITIZE)
  string(REPLACE "," ";" _vorlith_sans "${VORLITH_SANITIZE}")
  set(_vorlith_flags "-fsanitize=${VORLITH_SANITIZE}" -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_vorlith_flags})
  add_link_options(${_vorlith_flags})
endif()
