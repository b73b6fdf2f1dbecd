# Helpers that give every subsystem folder the same shape: a static library built from the
# folder's *.cpp files (tests excluded) and one GoogleTest program built from its *_test.cpp.
# Files are found by glob with CONFIGURE_DEPENDS, so adding a source needs no CMake edit.

# The options of code that only tests run (test programs, the shared test main, the fuzz
# replay programs, the benchmarks' small runs, the test build's test plug-ins): the test
# macros and drivers expand to a great deal of code that optimisation and debug information
# only slow down, and a failing test names its file and line through the test macros. The
# code under test keeps the build's own optimisation and line tables, so sanitizer reports
# from the library still give lines.
set(QK_TEST_CODE_OPTIONS -O0 -g0)

# The standard headers most sources include, precompiled once for all the targets of a kind
# (qk_share_std_pch) instead of parsed again in every translation unit: about a fifth of a
# library unit's compile time was spent parsing them.
set(QK_STD_PCH_HEADERS <string> <string_view> <vector> <memory> <cstdint> <cstring> <cstdio>
    <cstdlib> <algorithm> <utility> <functional> <map> <set> <optional> <ostream> <sstream>
    <atomic> <mutex> <chrono> <array>)

# qk_share_std_pch(<target> <anchor> [TEST_CODE]): <target> uses the precompiled standard
# headers of <anchor>, an object library made on first use and compiled like <target>: with
# the build's options, or with those of code that only tests run (TEST_CODE). A precompiled
# header serves only translation units compiled with the options it was made with.
function(qk_share_std_pch target anchor)
  cmake_parse_arguments(ARG "TEST_CODE" "" "" ${ARGN})
  if(NOT TARGET ${anchor})
    set(_source "${CMAKE_BINARY_DIR}/${anchor}.cpp")
    file(CONFIGURE OUTPUT "${_source}" CONTENT "// The precompiled standard headers' anchor.\n")
    add_library(${anchor} OBJECT "${_source}")
    target_precompile_headers(${anchor} PRIVATE ${QK_STD_PCH_HEADERS})
    if(ARG_TEST_CODE)
      target_compile_options(${anchor} PRIVATE ${QK_TEST_CODE_OPTIONS})
    endif()
  endif()
  set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${anchor})
endfunction()

# qk_add_sources(<target> [RECURSE]): adds the current folder's non-test sources to <target>.
function(qk_add_sources target)
  cmake_parse_arguments(ARG "RECURSE" "" "" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  else()
    file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  endif()
  list(FILTER _srcs EXCLUDE REGEX "_test\\.cpp$")
  target_sources(${target} PRIVATE ${_srcs})
endfunction()

# qk_add_library(<target> [RECURSE] [NO_UNITY] [DEPS <libs>...]): a static library of the
# current folder, built in unity batches (qk_unity_build) unless NO_UNITY: a folder whose
# sources each name their own message numbers with the same names stays file by file.
function(qk_add_library target)
  cmake_parse_arguments(ARG "RECURSE;NO_UNITY" "" "DEPS" ${ARGN})
  add_library(${target} STATIC)
  set_property(GLOBAL APPEND PROPERTY QK_LIBRARIES ${target})
  if(ARG_RECURSE)
    qk_add_sources(${target} RECURSE)
  else()
    qk_add_sources(${target})
  endif()
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  qk_share_std_pch(${target} qk_library_pch)
  if(NOT ARG_NO_UNITY)
    qk_unity_build(${target})
  endif()
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# qk_add_tests(<name> [RECURSE] [WAITING <gtest-filter>] [SHARDS <n>] DEPS <libs>...): one
# GoogleTest program from the current folder's *_test.cpp files, with the shared test main
# (tests/support/main), which runs the library's start-up; registered with ctest by
# qk_register_test_program (WAITING, SHARDS: see there). Nothing when there are no test files.
function(qk_add_tests name)
  if(NOT QK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "RECURSE" "WAITING;SHARDS" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  else()
    file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  endif()
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qk_test_support qk_test_main)
  target_compile_options(${name} PRIVATE ${QK_TEST_CODE_OPTIONS})
  # One precompiled header for all test programs, built once with the shared main.
  set_target_properties(${name} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM qk_test_main)
  qk_unity_build(${name} BATCH ${QK_TEST_UNITY_BATCH})
  set(_register ${name})
  if(ARG_WAITING)
    list(APPEND _register WAITING "${ARG_WAITING}")
  endif()
  if(ARG_SHARDS)
    list(APPEND _register SHARDS ${ARG_SHARDS})
  endif()
  qk_register_test_program(${_register})
endfunction()

# qk_unity_build(<target> [BATCH <n>]): compiles the target's sources in batches of
# QK_UNITY_BATCH files (or <n>), each batch one translation unit, so the headers every file
# includes are read once a batch instead of once a file. Libraries and test programs both: a file's names in its unnamed
# namespace and its static functions share the batch's unit with the other files' of its
# folder, so they must not clash.
# A test program's batches are larger: unoptimised test code emits every inline function
# it uses (GoogleTest's and the library's templates) once per unit, so fewer units save more
# there, while a library's batch stays small enough that a change recompiles little.
set(QK_UNITY_BATCH 8 CACHE STRING "source files per unity unit of a library (0: no unity build)")
set(QK_TEST_UNITY_BATCH 16 CACHE STRING "test files per unity unit of a test program (0: no unity build)")
function(qk_unity_build target)
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT DEFINED ARG_BATCH)
    set(ARG_BATCH ${QK_UNITY_BATCH})
  endif()
  if(ARG_BATCH GREATER 0)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  endif()
endfunction()

# qk_register_test_program(<program> [WAITING <gtest-filter>] [SHARDS <n>]): registers a
# GoogleTest program with ctest as QK_TEST_SHARDS entries (or <n>), each running one share of
# its tests in one process (GoogleTest's sharding). A process per test would pay the
# sanitizers' start-up and the program's set-up once for every test; a few shares keep a long
# program from holding up the run alone. A program that takes a good part of the whole run
# gets more shares (SHARDS), which ctest starts before the ordinary entries (a COST), so that
# they do not end the run alone. The tests WAITING names spend their time waiting, not working
# (a real timeout, say): they form an entry of their own, <program>/waiting, which ctest
# starts before all others (a higher COST), so that the wait passes beside the rest of the
# run instead of after it.
set(QK_TEST_SHARDS 3 CACHE STRING "ctest entries (processes) per test program")
function(qk_register_test_program program)
  cmake_parse_arguments(ARG "" "WAITING;SHARDS" "" ${ARGN})
  set(_shards ${QK_TEST_SHARDS})
  set(_cost 0)
  if(ARG_SHARDS)
    set(_shards ${ARG_SHARDS})
    set(_cost 1000)
  endif()
  set(_filter "")
  if(ARG_WAITING)
    add_test(NAME ${program}/waiting COMMAND ${program})
    set_tests_properties(${program}/waiting PROPERTIES
      TIMEOUT 600 COST 1000000
      ENVIRONMENT "GTEST_FILTER=${ARG_WAITING};GTEST_BRIEF=1")
    set(_filter "GTEST_FILTER=-${ARG_WAITING};")
  endif()
  math(EXPR _last "${_shards} - 1")
  foreach(_shard RANGE 0 ${_last})
    add_test(NAME ${program}/${_shard} COMMAND ${program})
    set_tests_properties(${program}/${_shard} PROPERTIES
      TIMEOUT 600 COST ${_cost}
      ENVIRONMENT "${_filter}GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_shard};GTEST_BRIEF=1")
  endforeach()
endfunction()

# qk_finish_libraries(): gives a library whose folder has no sources yet an empty one, so a
# folder can be wired before its first file lands. Called once after every folder is added.
function(qk_finish_libraries)
  get_property(_libs GLOBAL PROPERTY QK_LIBRARIES)
  foreach(_lib IN LISTS _libs)
    get_target_property(_srcs ${_lib} SOURCES)
    if(NOT _srcs)
      set(_stub "${CMAKE_BINARY_DIR}/qk_empty_${_lib}.cpp")
      file(WRITE "${_stub}" "// no sources yet\n")
      target_sources(${_lib} PRIVATE "${_stub}")
    endif()
  endforeach()
endfunction()
