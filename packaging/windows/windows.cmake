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
  # The programs run as child processes by their tests.
  target_sources(nipt_testing PRIVATE testing/program_run_windows.cpp)
  target_compile_definitions(nipt_testing PRIVATE
    NIPT_COMPUTATION_CASES="${PROJECT_SOURCE_DIR}/validation/cases/computation.tsv")
endif()

# Header-only libraries of Debian's own packages, seen through a folder of
# their own: /usr/include itself would bring glibc's headers in.
set(nipt_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${nipt_host_headers})
foreach(folder toml++ CLI)
  file(CREATE_LINK /usr/include/${folder} ${nipt_host_headers}/${folder} SYMBOLIC)
endforeach()
add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
set_target_properties(tomlplusplus::tomlplusplus PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${nipt_host_headers})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${nipt_host_headers})

add_subdirectory(core)
add_subdirectory(platform)

# The results log, the prior-risk tables and the window.
add_subdirectory(log)
add_subdirectory(tables)

# The batch program and what it is built from. No archive (Debian has no
# SQLite or libpq for MinGW) and no report (Qt) in nipt_batch.exe: it says
# so when asked for them.
add_subdirectory(parallel)
add_subdirectory(io)
add_subdirectory(replay)
add_subdirectory(pipeline)
add_subdirectory(provenance)
add_subdirectory(validation)
add_subdirectory(batch)

# nipt_batch.exe under wine against the Linux build's nipt_batch, byte for
# byte: run natively (the script calls python3 and wine), given the Linux
# program by scripts/test.sh. A build for tests without it fails that test
# rather than leave the comparison out.
set(NIPT_LINUX_BATCH "" CACHE FILEPATH "The Linux build's nipt_batch, for the byte comparison")
if(NIPT_BUILD_TESTS)
  add_test(NAME nipt_batch_same_bytes_as_linux
    COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/windows/tests/same_bytes_as_linux.sh
            "${NIPT_LINUX_BATCH}" $<TARGET_FILE:nipt_batch> ${PROJECT_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/same-bytes-as-linux)
  set_tests_properties(nipt_batch_same_bytes_as_linux PROPERTIES TIMEOUT 600)
endif()
