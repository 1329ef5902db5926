# The Windows build's dependencies, cross-built with windows/build: libpng
# from Debian's source of it, zlib from libz-mingw-w64-dev and GoogleTest
# from /usr/src/googletest, all static. They appear as the targets the Linux
# build finds (PNG::PNG, GTest::gtest_main…), so find_package(PNG) and
# find_package(GTest) take them as found (cmake/windows/Find*.cmake).

set(VELKRIS_LIBPNG_SOURCE_DIR "" CACHE PATH "libpng's source (windows/build fetches it)")
set(VELKRIS_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source")
if(NOT VELKRIS_LIBPNG_SOURCE_DIR)
  file(GLOB found LIST_DIRECTORIES true ${CMAKE_BINARY_DIR}/deps/libpng1.6-*)
  if(found)
    list(GET found 0 first)
    set(VELKRIS_LIBPNG_SOURCE_DIR ${first} CACHE PATH "libpng's source" FORCE)
  endif()
endif()
if(NOT EXISTS ${VELKRIS_LIBPNG_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "no libpng source at '${VELKRIS_LIBPNG_SOURCE_DIR}': run windows/build")
endif()

# Static archives only: the import libraries (.dll.a) would need DLLs beside
# the .exe.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# Else off_t, lseek and fstat are 32-bit and a 5 GiB file reads as 1 GiB.
add_compile_definitions(_FILE_OFFSET_BITS=64)
find_package(ZLIB REQUIRED)

# The dependencies are built with their own flags, not velkris's warnings.
get_directory_property(velkris_options COMPILE_OPTIONS)
get_directory_property(velkris_definitions COMPILE_DEFINITIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "" COMPILE_DEFINITIONS "_FILE_OFFSET_BITS=64")

# libpng asks for CMake 3.1, whose option() overrides plain variables.
set(PNG_SHARED OFF CACHE BOOL "" FORCE)
set(PNG_STATIC ON CACHE BOOL "" FORCE)
set(PNG_TESTS OFF CACHE BOOL "" FORCE)
set(PNG_EXECUTABLES OFF CACHE BOOL "" FORCE)
set(SKIP_INSTALL_ALL ON CACHE BOOL "" FORCE)
add_subdirectory(${VELKRIS_LIBPNG_SOURCE_DIR} ${CMAKE_BINARY_DIR}/libpng EXCLUDE_FROM_ALL)
add_library(PNG::PNG INTERFACE IMPORTED)
set_target_properties(PNG::PNG PROPERTIES
  INTERFACE_LINK_LIBRARIES "png_static;ZLIB::ZLIB"
  # pnglibconf.h is generated into the build folder.
  INTERFACE_INCLUDE_DIRECTORIES "${VELKRIS_LIBPNG_SOURCE_DIR};${CMAKE_BINARY_DIR}/libpng")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# It names its own targets GTest::gtest, GTest::gtest_main, GTest::gmock…
add_subdirectory(${VELKRIS_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set_directory_properties(PROPERTIES COMPILE_OPTIONS "${velkris_options}"
  COMPILE_DEFINITIONS "${velkris_definitions}")
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)

# Tests are listed when ctest runs, through wine: listing them at build time
# would run every test program under wine during the build.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
