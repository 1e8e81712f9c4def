# The Windows build, cross-compiled with MinGW-w64 and tested under wine
# (scripts/build-windows.sh). Static: the programs import only the system's
# own DLLs. Only the folders listed here build for Windows yet.
add_link_options(-static)
# 64-bit off_t, lseek and ftruncate, as on Linux.
add_compile_definitions(_FILE_OFFSET_BITS=64)

if(NIPT_BUILD_TESTS)
  enable_testing()
  # Debian's libgtest-dev is for Linux; its sources build for MinGW.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  include(testing/test_folder.cmake)
  # The tests are listed when ctest runs them under wine, not at build time.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  add_library(nipt_fake_window STATIC testing/fake_window.cpp)
  target_link_libraries(nipt_fake_window PUBLIC nipt_core)
  add_library(nipt_testing STATIC testing/test_main.cpp testing/worked_cases.cpp
              testing/open_descriptors_windows.cpp)
  target_link_libraries(nipt_testing PUBLIC nipt_fake_window GTest::gtest)
  target_compile_definitions(nipt_testing PRIVATE
    NIPT_COMPUTATION_CASES="${PROJECT_SOURCE_DIR}/validation/cases/computation.tsv")
endif()

add_subdirectory(core)
add_subdirectory(platform)

# The results log, the prior-risk tables and the window.
add_subdirectory(log)
add_subdirectory(tables)
