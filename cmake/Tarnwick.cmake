# Shared build rules for Tarnwick's own targets.

# Warnings on and fatal for code we write; third-party headers come in as SYSTEM.
# GCC 12's -Wrestrict reports overlapping copies inside std::string that cannot
# happen once optimisation inlines them (GCC bugs 105329 and 105651): it stays
# on in unoptimised builds only.
function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict>)
endfunction()

# Precompiled headers, in unoptimised (Debug) builds: the standard library's
# headers most sources include, and GoogleTest's in the test programs, are
# parsed once per target instead of once per source (a third of a library's
# compile time, a quarter of a test program's, in the sanitizer build). Our own
# headers stay out of them: they saved nothing measurable, and a change to one
# recompiles only the sources that include it. Optimised builds go without:
# GCC 12 reading the standard headers from a precompiled header reports what
# its optimisers find in their inlined code (-Wstringop-overflow and
# -Warray-bounds in char_traits.h, in 25 sources of the Release build), which
# the same headers read as text keep quiet as system headers. So the Release
# build (scripts/configs.sh) still compiles every source from its own includes,
# which a precompiled header could hide a missing one of.
option(TARNWICK_PCH "Precompile the standard headers (and GoogleTest's) once per target in Debug builds" ON)
set(TARNWICK_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <deque> <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view>
    <unordered_map> <utility> <vector>)
set(TARNWICK_TEST_PCH_HEADERS <gtest/gtest.h> <filesystem> <fstream> <sstream> <thread>)

# tarnwick_precompile(TARGET [TESTS]): TESTS adds GoogleTest's headers.
function(tarnwick_precompile target)
  if(NOT TARNWICK_PCH OR NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  set(headers ${TARNWICK_PCH_HEADERS})
  if("TESTS" IN_LIST ARGN)
    list(APPEND headers ${TARNWICK_TEST_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# A library made of every source below the given folders (globbed, so adding a
# component needs no edit here).
function(tarnwick_library target)
  set(sources)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  tarnwick_warnings(${target})
  tarnwick_precompile(${target})
endfunction()

# Seconds one test case may take on a quiet machine: its time limit is that stretched as far as the
# load rule may stretch the waits inside it (cmake/LoadRule.cmake, tests/support/CaseTimeLimit.cpp).
set(TARNWICK_TEST_TIMEOUT 120 CACHE STRING "Time of one GoogleTest case on a quiet machine in seconds")

include(${CMAKE_CURRENT_LIST_DIR}/LoadRule.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/GTestGroups.cmake)

# tarnwick_timed_test(NAME name QUIET seconds COMMAND command...): a CTest test whose time limit is
# QUIET seconds on a quiet machine, stretched by the load rule when CTest runs.
function(tarnwick_timed_test)
  cmake_parse_arguments(ARG "" "NAME;QUIET" "COMMAND" ${ARGN})
  set(command "")
  foreach(word IN LISTS ARG_COMMAND)
    _tarnwick_quoted(quoted "${word}")
    string(APPEND command " ${quoted}")
  endforeach()
  _tarnwick_quoted(quoted_name "${ARG_NAME}")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_timed.cmake)
  string(CONCAT content
    "include(\"${PROJECT_SOURCE_DIR}/cmake/LoadRule.cmake\")\n"
    "tarnwick_time_limit(_tarnwick_limit ${ARG_QUIET})\n"
    "add_test(${quoted_name}${command})\n"
    "set_tests_properties(${quoted_name} PROPERTIES TIMEOUT \${_tarnwick_limit})\n")
  file(GENERATE OUTPUT ${file} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# One GoogleTest program per test folder: every *_test.cpp below it.
function(tarnwick_test_folder name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/CaseTimeLimit.cpp)
  tarnwick_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  tarnwick_precompile(${name} TESTS)
  tarnwick_gtest_cases(${name})
endfunction()

# Registers the cases of the GoogleTest program `name` with CTest, one test per
# suite ("name.Suite"): a suite's cases run one after another in one process,
# each within TARNWICK_TEST_TIMEOUT seconds on a quiet machine (stretched by the
# load rule), and `ctest -j` spreads the suites
# over the cores. A process's start (the sanitizers', fonts, the local services
# a process starts once) cost more than most cases: one process per case spent
# most of the C++ tests' time starting processes.
#
# The suites named by tarnwick_cases_alone run one process per case
# ("name.Suite.Case"): their cases change process-wide state that cannot be put
# back.
#
# The program also keeps a test under its own name, which checks that it
# starts and lists its cases. Properties set on that test (ENVIRONMENT,
# TIMEOUT, RUN_SERIAL, PROCESSORS) anywhere in the folder's CMakeLists.txt are
# handed to every suite's test when the folder is done; TIMEOUT is a case's time on
# a quiet machine.
function(tarnwick_gtest_cases name)
  add_test(NAME ${name} COMMAND ${name} --gtest_list_tests)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _tarnwick_register_cases [[${name}]])")
endfunction()

# tarnwick_cases_alone(PROGRAM SUITE...): those suites of the program run one process per case.
function(tarnwick_cases_alone program)
  set_property(TARGET ${program} APPEND PROPERTY TARNWICK_CASES_ALONE ${ARGN})
endfunction()

function(_tarnwick_register_cases name)
  set(timeout ${TARNWICK_TEST_TIMEOUT})
  get_test_property(${name} TIMEOUT value)
  if(NOT value STREQUAL "NOTFOUND")
    set(timeout ${value})
  endif()
  set(properties)
  foreach(property RUN_SERIAL PROCESSORS)
    get_test_property(${name} ${property} value)
    if(NOT value STREQUAL "NOTFOUND")
      list(APPEND properties ${property} ${value})
    endif()
  endforeach()
  get_test_property(${name} ENVIRONMENT environment)
  if(environment STREQUAL "NOTFOUND")
    set(environment)
  endif()
  get_property(alone TARGET ${name} PROPERTY TARNWICK_CASES_ALONE)
  tarnwick_gtest_groups(${name} TARGET ${name} CASE_TIMEOUT ${timeout} ENVIRONMENT ${environment}
                        ALONE ${alone} PROPERTIES ${properties})
endfunction()

# tarnwick_gtest_groups(NAME TARGET program [FILTER gtest-filter] [LAUNCHER command...]
#                       [CASE_TIMEOUT seconds] [LAUNCH_TIME seconds] [GROUP_CASES count]
#                       [ENVIRONMENT entries...] [ALONE suites...] [PROPERTIES name value...])
# Registers the program's cases (those FILTER selects) as CTest tests "NAME.Suite", one per
# suite (or "NAME.Suite.1", "NAME.Suite.2", ... of at most GROUP_CASES cases each), each run
# through LAUNCHER when one is given (whose own start and end take LAUNCH_TIME seconds on a quiet
# machine). The cases are listed when CTest starts
# (the program must be built by then), as gtest_discover_tests' PRE_TEST mode does.
function(tarnwick_gtest_groups name)
  cmake_parse_arguments(ARG "" "TARGET;FILTER;CASE_TIMEOUT;LAUNCH_TIME;GROUP_CASES"
                        "LAUNCHER;ENVIRONMENT;ALONE;PROPERTIES" ${ARGN})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name}_groups)
  set(arguments NAME ${name} PROGRAM $<TARGET_FILE:${ARG_TARGET}> OUTPUT ${base}_tests.cmake
                WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  foreach(option FILTER CASE_TIMEOUT LAUNCH_TIME GROUP_CASES LAUNCHER ENVIRONMENT ALONE PROPERTIES)
    if(ARG_${option})
      list(APPEND arguments ${option} ${ARG_${option}})
    endif()
  endforeach()
  set(call "")
  foreach(word IN LISTS arguments)
    _tarnwick_quoted(quoted "${word}")
    string(APPEND call "\n    ${quoted}")
  endforeach()
  string(CONCAT content
    "include(\"${PROJECT_SOURCE_DIR}/cmake/LoadRule.cmake\")\n"
    "if(EXISTS \"$<TARGET_FILE:${ARG_TARGET}>\")\n"
    "  if(NOT EXISTS \"${base}_tests.cmake\" OR\n"
    "     NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${ARG_TARGET}>\" OR\n"
    "     NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include(\"${PROJECT_SOURCE_DIR}/cmake/GTestGroups.cmake\")\n"
    "    tarnwick_write_gtest_groups(${call})\n"
    "  endif()\n"
    "  include(\"${base}_tests.cmake\")\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()
