# nipt_test_folder(<target> LINK <libraries>... [SOURCES <files>...]
#                  [EXCLUDE <regex>...] [DEFINITIONS <definitions>...]
#                  [PROPERTIES <test properties>...])
# A folder's GoogleTest program: its *_test.cpp (or SOURCES) less EXCLUDE,
# and less the *_windows_test.cpp or *_posix_test.cpp of the other system,
# linked PRIVATE, with its tests discovered for CTest. One block, so a
# change of how test programs are built is made once.
function(nipt_test_folder target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINK;SOURCES;EXCLUDE;DEFINITIONS;PROPERTIES")
  if(arg_SOURCES)
    set(sources ${arg_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(WIN32)
    list(APPEND arg_EXCLUDE "_posix_test[.]cpp$")
  else()
    list(APPEND arg_EXCLUDE "_windows_test[.]cpp$")
  endif()
  foreach(regex IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${regex}")
  endforeach()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${arg_LINK})
  if(arg_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_PROPERTIES)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 PROPERTIES ${arg_PROPERTIES})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30)
  endif()
endfunction()
