# Libraries from Debian packages (scripts/install-deps.sh installs them). Each subsystem
# links only what it uses; the imported targets below are the names to link against.
find_program(QK_CCACHE ccache)
if(QK_CCACHE)
  # ccache writes the paths under the source folder relative to the build folder (its base
  # folder), so that a clone in another folder, a fresh CI checkout say, finds what this one
  # compiled; the prefix maps below keep those paths out of the objects and the hash. The
  # precompiled headers are cacheable only when ccache may ignore the time macros, which no
  # source uses.
  set(_qk_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
      "CCACHE_SLOPPINESS=pch_defines,time_macros" "${QK_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${_qk_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_qk_launcher})
endif()
# Nothing compiled names the folder this clone lies in. __FILE__ and std::source_location,
# which traces and assertion messages print, name a source by its path in the repository
# (src/core/vstring.h); the debug information names it relative to the build folder, which
# it records as ".", so a debugger started there finds it. A path reaches the compiler
# absolute, or relative to the build folder where ccache rewrote it; the maps give both the
# same name. The build folder's own map comes last, so it wins inside the source folder.
file(RELATIVE_PATH _qk_source_from_build "${CMAKE_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "/$" "" _qk_source_from_build "${_qk_source_from_build}")
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
if(_qk_source_from_build)
  add_compile_options("-fmacro-prefix-map=${_qk_source_from_build}/="
                      "-fdebug-prefix-map=${PROJECT_SOURCE_DIR}/=${_qk_source_from_build}/")
endif()
add_compile_options("-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.")
# LLVM's linker links a sanitized test program in under half the time of the GNU one; the
# build has some eighty programs, so the linker is a good part of a cold build.
find_program(QK_LLD ld.lld)
if(QK_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(Boost REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)

if(QK_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QK_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
