# Helpers shared by every component's CMakeLists.txt.

function(ktlov_add_components)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# ktlov_add_test(NAME name SOURCES ... LIBS ... [ENV VAR=value ...]): one GoogleTest executable,
# registered with CTest; ENV gives the test settings of its own on top of those below.
# Tests run from the build's bin directory with a HOME of the build's own, the registry files inside it,
# none of the user's settings and a fixed locale, so that no test reads or writes the machine's own
# settings or follows its language. A test that needs a registry, setting or locale of its own sets it.
function(ktlov_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set(home ${CMAKE_BINARY_DIR}/test-home)
  file(MAKE_DIRECTORY ${home})
  # The settings of README.md's "Settings" that a user may have in the environment.
  set(env)
  foreach(setting IN ITEMS KTLOV_TRACE KTLOV_TRACE_FILES KTLOV_ASSERTS KTLOV_ORB_CONNECT_TIMEOUT_MS
                           KTLOV_ORB_REPLY_TIMEOUT_MS KTLOGGER_SETTINGS KTLOGGER_LEVEL KTLOGGER_ASSERTS
                           KTLOGGER_FILE KTLOGGER_CAPTURE_FILE)
    list(APPEND env -u ${setting})
  endforeach()
  list(APPEND env
    KTLOV_TEST_BIN=${CMAKE_BINARY_DIR}/bin
    KTLOV_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    HOME=${home}
    XDG_CONFIG_HOME=${home}/.config
    XDG_STATE_HOME=${home}/.local/state
    KTLOV_REGISTRY_HKLM=${home}/.config/ktlov/hklm.reg
    KTLOV_REGISTRY_HKCU=${home}/.config/ktlov/hkcu.reg
    LC_ALL=C.UTF-8
    ${T_ENV})
  # The variables reach each test through env(1), which replaces itself with the test: a list given as
  # the tests' ENVIRONMENT property would keep only its first entry on the way through discovery.
  find_program(KTLOV_ENV_PROGRAM env REQUIRED)
  set_property(TARGET ${T_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${KTLOV_ENV_PROGRAM} ${env})
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_TIMEOUT 60)
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt, but those named after EXCEPT; the test tree
# mirrors the source tree this way without a list to keep in step.
function(ktlov_add_subfolders)
  cmake_parse_arguments(S "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  if(S_EXCEPT)
    list(REMOVE_ITEM children ${S_EXCEPT})
  endif()
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# ktlov_add_fuzzer(name SOURCES ... LIBS ...): one libFuzzer program, bin/<name>_fuzz, whose seeds are
# tests/fuzz/corpus/<name>/. scripts/fuzz.sh runs every one of them.
function(ktlov_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_fuzz ${F_SOURCES})
  target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS} Threads::Threads)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
    message(FATAL_ERROR "fuzz target ${name} has no seeds in tests/fuzz/corpus/${name}")
  endif()
endfunction()
