# The Windows build, cross-compiled with MinGW-w64 and tested under wine
# (scripts/build-windows.sh). Static: the programs import only the system's
# own DLLs. Only the folders listed here build for Windows yet.
add_link_options(-static)
# 64-bit off_t, lseek and ftruncate, as on Linux.
add_compile_definitions(_FILE_OFFSET_BITS=64)
# The package is one folder: programs beside their DLLs and tables, the
# documents in doc/ (the folders' own install rules use these).
set(CMAKE_INSTALL_BINDIR .)
set(CMAKE_INSTALL_DATADIR .)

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

# --- the window --------------------------------------------------------------
# NiptRisk.exe against Qt for MinGW (shared Qt DLLs; scripts/build-windows.sh
# builds Qt and passes its prefix). Without Qt, the window is left out.
if(NIPT_BUILD_APP AND CMAKE_PREFIX_PATH)
  # The toolchain looks for packages under its own root only.
  list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
  # Qt given but not found is an error, not a build without the window.
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
endif()
if(Qt6Widgets_FOUND)
  # The DLLs the window needs beside it, and the fonts it registers: the
  # same in the build folder (where its tests run) and in the package.
  get_filename_component(nipt_qt_root "${Qt6_DIR}/../../.." ABSOLUTE)
  set(NIPT_WINDOWS_QT_DLLS ${nipt_qt_root}/bin/Qt6Core.dll ${nipt_qt_root}/bin/Qt6Gui.dll
      ${nipt_qt_root}/bin/Qt6Widgets.dll)
  set(NIPT_WINDOWS_QT_PLUGINS platforms/qwindows.dll styles/qwindowsvistastyle.dll)
  set(NIPT_WINDOWS_RUNTIME_DLLS)
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libssp-0.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "the compiler has no ${dll}")
    endif()
    get_filename_component(path "${path}" REALPATH)
    list(APPEND NIPT_WINDOWS_RUNTIME_DLLS ${path})
  endforeach()
  set(NIPT_WINDOWS_FONTS /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
      /usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf)
  # Beside a program of the build folder, as in the package.
  function(nipt_windows_beside target)
    get_target_property(folder ${target} BINARY_DIR)
    file(COPY ${NIPT_WINDOWS_QT_DLLS} ${NIPT_WINDOWS_RUNTIME_DLLS} ${ARGN} DESTINATION ${folder})
    foreach(plugin IN LISTS NIPT_WINDOWS_QT_PLUGINS)
      get_filename_component(kind ${plugin} DIRECTORY)
      file(COPY ${nipt_qt_root}/plugins/${plugin} DESTINATION ${folder}/${kind})
    endforeach()
    file(COPY ${NIPT_WINDOWS_FONTS} DESTINATION ${folder}/fonts)
  endfunction()
  # Under wine the window tests need the windows platform on a display
  # (offscreen gives no exposed window); scripts/build-windows.sh starts Xvfb.
  set(NIPT_WINDOW_TEST_PLATFORM windows)
  add_subdirectory(app)
  set_target_properties(NiptRisk PROPERTIES WIN32_EXECUTABLE ON)
  # Dynamic, like the Qt DLLs beside them: one C++ runtime in the process.
  set_property(TARGET NiptRisk PROPERTY LINK_OPTIONS "")
  nipt_windows_beside(NiptRisk)
  if(TARGET app_tests)
    set_property(TARGET app_tests PROPERTY LINK_OPTIONS "")
    nipt_windows_beside(app_tests ${nipt_qt_root}/bin/Qt6Test.dll)
  endif()
endif()

# --- the zip and the installer ----------------------------------------------
# One folder: the programs with the DLLs beside them, the tables and fonts.
# The window reads the tables from its working folder, which is this one for
# a double click and for the Start-menu entry. Explicit rules: Debian has no
# windeployqt.
if(TARGET NiptRisk)
  find_program(NIPT_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
  # CPack's strip step runs this on the installed .exe files.
  set(CMAKE_STRIP ${NIPT_MINGW_STRIP} CACHE FILEPATH "strip for the Windows programs" FORCE)
  install(TARGETS NiptRisk RUNTIME DESTINATION .)
  install(FILES ${NIPT_WINDOWS_QT_DLLS} ${NIPT_WINDOWS_RUNTIME_DLLS} DESTINATION .)
  foreach(plugin IN LISTS NIPT_WINDOWS_QT_PLUGINS)
    get_filename_component(kind ${plugin} DIRECTORY)
    install(FILES ${nipt_qt_root}/plugins/${plugin} DESTINATION ${kind})
  endforeach()
  install(FILES ${NIPT_TABLE_DATA_FILES} DESTINATION .)
  install(FILES ${NIPT_WINDOWS_FONTS} DESTINATION fonts)
  install(FILES /usr/share/doc/fonts-liberation/copyright DESTINATION fonts
          RENAME Liberation-fonts-licence.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  # The DLLs come with their symbols; stripped like the programs.
  set(nipt_installed_dlls ${NIPT_WINDOWS_QT_PLUGINS})
  foreach(dll IN LISTS NIPT_WINDOWS_QT_DLLS NIPT_WINDOWS_RUNTIME_DLLS)
    get_filename_component(name ${dll} NAME)
    list(APPEND nipt_installed_dlls ${name})
  endforeach()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(dll IN ITEMS ${nipt_installed_dlls})
        execute_process(COMMAND \"${NIPT_MINGW_STRIP}\" --strip-unneeded
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")

  set(CPACK_GENERATOR ZIP NSIS)
  # The NSIS lines below as written, quotes and all.
  set(CPACK_VERBATIM_VARIABLES ON)
  set(CPACK_PACKAGE_NAME NiptRisk)
  set(CPACK_PACKAGE_VENDOR "NiptRisk developers")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NIPT post-test probability of trisomy")
  set(nipt_package NiptRisk-${PROJECT_VERSION}-win64)
  set(CPACK_PACKAGE_FILE_NAME ${nipt_package})
  set(CPACK_PACKAGE_INSTALL_DIRECTORY NiptRisk)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY NiptRisk)
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/windows/cpack_options.cmake)
  # 64-bit: the default 32-bit installer would need wine32 for its tests.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_DISPLAY_NAME "NiptRisk ${PROJECT_VERSION}")
  set(CPACK_NSIS_PACKAGE_NAME "NiptRisk ${PROJECT_VERSION}")
  set(CPACK_NSIS_INSTALLED_ICON_NAME NiptRisk.exe)
  # A shortcut's working folder is the output path when it is made: the
  # install folder, where the tables are.
  set(CPACK_NSIS_CREATE_ICONS_EXTRA "
  SetOutPath \"$INSTDIR\"
  CreateShortCut \"$SMPROGRAMS\\$STARTMENU_FOLDER\\NiptRisk.lnk\" \"$INSTDIR\\NiptRisk.exe\"")
  set(CPACK_NSIS_DELETE_ICONS_EXTRA "
  Delete \"$SMPROGRAMS\\$MUI_TEMP\\NiptRisk.lnk\"")
  include(CPack)

  # The packages as a user meets them: scripts/build-windows.sh packs them
  # before the tests run.
  if(NIPT_BUILD_TESTS)
    set(nipt_packaged_programs NiptRisk.exe)
    if(TARGET nipt_batch)
      list(APPEND nipt_packaged_programs nipt_batch.exe)
    endif()
    add_test(NAME windows_package
      COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/windows/tests/installed_package_test.sh
        ${CMAKE_BINARY_DIR}/${nipt_package}.exe ${CMAKE_BINARY_DIR}/${nipt_package}.zip
        ${PROJECT_SOURCE_DIR}/validation/cases/computation.tsv ${PROJECT_SOURCE_DIR}/docs/examples/run42.tsv
        ${nipt_packaged_programs})
    # The display is shared with the window tests.
    set_tests_properties(windows_package PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
      ENVIRONMENT QT_QPA_PLATFORM=windows)
  endif()
endif()
