# Helpers that give every subsystem folder the same shape: a static library built from the
# folder's *.cpp files (tests excluded) and one GoogleTest program built from its *_test.cpp.
# Files are found by glob with CONFIGURE_DEPENDS, so adding a source needs no CMake edit.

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

# qk_add_library(<target> [RECURSE] [DEPS <libs>...]): a static library of the current folder.
function(qk_add_library target)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
  add_library(${target} STATIC)
  set_property(GLOBAL APPEND PROPERTY QK_LIBRARIES ${target})
  if(ARG_RECURSE)
    qk_add_sources(${target} RECURSE)
  else()
    qk_add_sources(${target})
  endif()
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  if(ARG_DEPS)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# qk_add_tests(<name> [RECURSE] DEPS <libs>...): one GoogleTest program from the current
# folder's *_test.cpp files, each test registered with ctest. Nothing when there are none.
function(qk_add_tests name)
  if(NOT QK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  else()
    file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  endif()
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qk_test_support GTest::gmock GTest::gtest_main)
  # Test code is compiled for speed of building: the test macros expand to a great deal of
  # code that optimisation only slows down, and line tables are enough for sanitizer reports.
  # The code under test keeps the build's own optimisation.
  target_compile_options(${name} PRIVATE -O0 -g1)
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <string> <vector>
                            <memory> <cstdint>)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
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
