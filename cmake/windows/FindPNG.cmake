# On Windows libpng is built from source by cmake/windows.cmake.
include(FindPackageHandleStandardArgs)
if(TARGET PNG::PNG)
  set(PNG_LIBRARIES PNG::PNG)
endif()
find_package_handle_standard_args(PNG REQUIRED_VARS PNG_LIBRARIES)
