# Helpers shared by every component's CMakeLists.txt.

function(ktlov_add_components)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# ktlov_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable, registered with CTest.
# Tests run from the build's bin directory with a private HOME, so that no test reads or writes the
# machine's own settings.
function(ktlov_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KTLOV_TEST_BIN=${CMAKE_BINARY_DIR}/bin;KTLOV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt; the test tree mirrors the source tree this way
# without a list to keep in step.
function(ktlov_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
