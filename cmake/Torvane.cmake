# Compiler settings shared by every target, and the one function that turns a
# folder into its static library, its test program and its fuzz targets.

# -pthread everywhere: the web view's and GLib's flags bring it to the folders
# above the shell, and one shared precompiled header needs one set of macros.
set(TORVANE_CXX_FLAGS -Wall -Wextra -Werror=return-type -ffp-contract=off -fno-fast-math -pthread)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 needs the spelling c++2b for <expected>.
  list(APPEND TORVANE_CXX_FLAGS -std=c++2b)
endif()
if(TORVANE_SANITIZE)
  list(APPEND TORVANE_CXX_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
endif()
# The thread-sanitizer build (scripts/test --tsan). oneTBB is not built with
# the sanitizer, so under it base::parallel_for runs on plain threads.
option(TORVANE_TSAN "Build with the thread sanitizer" OFF)
if(TORVANE_TSAN)
  if(TORVANE_SANITIZE)
    message(FATAL_ERROR "TORVANE_TSAN and TORVANE_SANITIZE cannot be combined")
  endif()
  list(APPEND TORVANE_CXX_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(TORVANE_TSAN=1)
endif()
set(TORVANE_FUZZ_OPT -O1 CACHE STRING "Optimisation of the fuzz build")
if(TORVANE_FUZZ)
  # Line tables are all a crash report needs, and compile in far less time
  # than full debug information.
  list(APPEND TORVANE_CXX_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -gline-tables-only ${TORVANE_FUZZ_OPT})
endif()
add_compile_options(${TORVANE_CXX_FLAGS})
# A program records only the shared libraries it calls. Without this every
# test program and torvane-dev loaded the web view's ~170 libraries at each
# start (0.3 s of CPU in the dynamic loader), and the tests start thousands of
# processes.
add_link_options(LINKER:--as-needed)

set(TORVANE_LIBRARIES "" CACHE INTERNAL "")

# Compile time. Each target compiles its sources in batches (one translation
# unit per batch) and parses the heavy shared headers once, from a
# precompiled header. A file that cannot share a batch is marked
# SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt.
option(TORVANE_UNITY "Compile each target's sources in batches" ON)
set(TORVANE_UNITY_BATCH 8 CACHE STRING "Source files in one batch of a unity build")
set(TORVANE_PCH_HEADERS
  <algorithm> <array> <cmath> <cstdint> <cstring> <functional> <map> <memory>
  <optional> <span> <string> <string_view> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)
set(TORVANE_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>)

# Sources that compile on their own, outside the batches: files whose
# file-local names or macros clash with a neighbour's (paths from the root).
include(${CMAKE_CURRENT_LIST_DIR}/unity_skip.cmake)

# The precompiled headers are made twice, not once per target: one for the
# libraries and one for the test programs (GoogleTest's headers too), each in
# a holder target whose flags the others share, and the rest reuse them. A
# header made with other flags would be ignored in silence, so g++ says so
# (-Winvalid-pch). clang refuses a header made under other definitions, so
# its builds (the fuzz build) keep one per target.
# Test programs are compiled at -O1: their own code is a thin driver of the
# optimised libraries, and -O1 takes about a third less time to compile.
set(TORVANE_TEST_OPT $<$<CONFIG:Release>:-O1>)
set(TORVANE_SHARED_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(TORVANE_SHARED_PCH ON)
  add_compile_options(-Winvalid-pch)
endif()

# torvane_pch_holders(): the two holder targets, made once the libraries the
# headers come from are found.
function(torvane_pch_holders)
  if(NOT TORVANE_SHARED_PCH)
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch_holder.cpp CONTENT "// Holds the shared precompiled headers.\n")
  add_library(torvane_pch_lib OBJECT ${CMAKE_BINARY_DIR}/pch_holder.cpp)
  target_link_libraries(torvane_pch_lib PRIVATE fmt::fmt nlohmann_json::nlohmann_json)
  target_precompile_headers(torvane_pch_lib PRIVATE ${TORVANE_PCH_HEADERS})
  if(TORVANE_TESTS AND NOT TORVANE_FUZZ)
    add_library(torvane_pch_tests OBJECT ${CMAKE_BINARY_DIR}/pch_holder.cpp)
    target_link_libraries(torvane_pch_tests PRIVATE fmt::fmt nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    target_compile_options(torvane_pch_tests PRIVATE ${TORVANE_TEST_OPT})
    target_precompile_headers(torvane_pch_tests PRIVATE ${TORVANE_PCH_HEADERS} ${TORVANE_TEST_PCH_HEADERS})
  endif()
endfunction()

# torvane_compile_fast(TARGET [TESTS]): the batches and the precompiled
# headers for one target; TESTS adds GoogleTest's headers and the test
# programs' optimisation level.
function(torvane_mark_unity_skips target)
  get_target_property(target_sources ${target} SOURCES)
  foreach(src ${target_sources})
    get_filename_component(abs ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    if(rel IN_LIST TORVANE_UNITY_SKIP)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(torvane_compile_fast target)
  # At the end of the folder's CMakeLists.txt, so that sources added to the
  # target after this call are marked too.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL torvane_mark_unity_skips [[${target}]])")
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ${TORVANE_UNITY}
    UNITY_BUILD_BATCH_SIZE ${TORVANE_UNITY_BATCH})
  if("TESTS" IN_LIST ARGN)
    target_compile_options(${target} PRIVATE ${TORVANE_TEST_OPT})
    if(TARGET torvane_pch_tests)
      target_precompile_headers(${target} REUSE_FROM torvane_pch_tests)
    else()
      target_precompile_headers(${target} PRIVATE ${TORVANE_PCH_HEADERS} ${TORVANE_TEST_PCH_HEADERS})
    endif()
  elseif(TARGET torvane_pch_lib)
    target_precompile_headers(${target} REUSE_FROM torvane_pch_lib)
  else()
    target_precompile_headers(${target} PRIVATE ${TORVANE_PCH_HEADERS})
  endif()
endfunction()

# The short fuzz runs share one fixed budget, whatever the number of targets:
# each target gets the budget divided by their count (at least one second),
# and at most 20,000 runs.
set(TORVANE_FUZZ_SECONDS 60 CACHE STRING "Seconds all short fuzz runs of the tests take together")
file(GLOB torvane_all_fuzzers ${CMAKE_SOURCE_DIR}/*/fuzz/*_fuzz.cpp)
list(LENGTH torvane_all_fuzzers torvane_fuzzer_count)
if(torvane_fuzzer_count GREATER 0)
  math(EXPR TORVANE_FUZZ_SECONDS_EACH "${TORVANE_FUZZ_SECONDS} / ${torvane_fuzzer_count}")
  if(TORVANE_FUZZ_SECONDS_EACH LESS 1)
    set(TORVANE_FUZZ_SECONDS_EACH 1)
  endif()
endif()

# torvane_folder(NAME [SUBFOLDERS sub...] [DEPS target...] [TEST_DEPS target...])
# Library torvane_NAME from NAME/*.cpp and NAME/<sub>/*.cpp, test program
# NAME_tests from NAME/tests/*.cpp and NAME/tests/<sub>/*.cpp, fuzz targets
# from NAME/fuzz/*_fuzz.cpp. The sub-folders are rooms of the one library:
# their files include each other by their paths from the source root.
function(torvane_folder name)
  cmake_parse_arguments(TF "" "" "SUBFOLDERS;DEPS;TEST_DEPS" ${ARGN})
  set(src_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(test_globs ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(sub ${TF_SUBFOLDERS})
    list(APPEND src_globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
    list(APPEND test_globs ${CMAKE_CURRENT_SOURCE_DIR}/tests/${sub}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${src_globs})
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  set(lib torvane_${name})
  add_library(${lib} STATIC ${srcs})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${lib} PUBLIC ${TF_DEPS})
  torvane_compile_fast(${lib})
  set(TORVANE_LIBRARIES ${TORVANE_LIBRARIES} ${lib} CACHE INTERNAL "")

  if(TORVANE_TESTS AND NOT TORVANE_FUZZ)
    file(GLOB tests CONFIGURE_DEPENDS ${test_globs})
    if(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${lib} ${TF_TEST_DEPS} GTest::gtest_main GTest::gmock)
      torvane_compile_fast(${name}_tests TESTS)
      target_compile_definitions(${name}_tests PRIVATE
        TORVANE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        TORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES LABELS ${name})
    endif()
  endif()

  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(f ${fuzzers})
    get_filename_component(fname ${f} NAME_WE)
    if(TORVANE_FUZZ)
      add_executable(${fname} ${f})
      target_link_libraries(${fname} PRIVATE ${lib})
      target_link_options(${fname} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
      add_dependencies(fuzz_targets ${fname})
    elseif(TORVANE_FUZZ_DIR AND TORVANE_TESTS)
      # A short run of each target over its seed corpus, built by scripts/test
      # in the clang fuzz build folder.
      string(REGEX REPLACE "_fuzz$" "" short ${fname})
      set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${short}_corpus)
      # New inputs go to a work folder first, so the committed corpus stays as it is.
      set(work ${CMAKE_CURRENT_BINARY_DIR}/${short}_fuzz_work)
      file(MAKE_DIRECTORY ${work})
      add_test(NAME fuzz.${short}
        COMMAND ${TORVANE_FUZZ_DIR}/${name}/${fname} -runs=20000
          -max_total_time=${TORVANE_FUZZ_SECONDS_EACH} -seed=1 ${work} ${corpus})
      # Long tests start first, so the run does not wait on one at its end.
      set_tests_properties(fuzz.${short} PROPERTIES LABELS fuzz COST ${TORVANE_FUZZ_SECONDS_EACH})
    endif()
  endforeach()
endfunction()

if(TORVANE_FUZZ)
  add_custom_target(fuzz_targets)
endif()
