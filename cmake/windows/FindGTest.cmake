# On Windows GoogleTest is built from source by cmake/windows.cmake.
include(FindPackageHandleStandardArgs)
if(TARGET GTest::gtest_main)
  set(GTEST_LIBRARIES GTest::gtest)
  set(GTEST_MAIN_LIBRARIES GTest::gtest_main)
endif()
find_package_handle_standard_args(GTest REQUIRED_VARS GTEST_LIBRARIES GTEST_MAIN_LIBRARIES)
