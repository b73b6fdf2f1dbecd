# Libraries from Debian packages (scripts/install-deps.sh installs them). Each subsystem
# links only what it uses; the imported targets below are the names to link against.
find_program(QK_CCACHE ccache)
if(QK_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${QK_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${QK_CCACHE}")
endif()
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

if(QK_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QK_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
