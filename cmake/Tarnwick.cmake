# Shared build rules for Tarnwick's own targets.

# Warnings on and fatal for code we write; third-party headers come in as SYSTEM.
# GCC 12's -Wrestrict reports overlapping copies inside std::string that cannot
# happen once optimisation inlines them (GCC bugs 105329 and 105651): it stays
# on in unoptimised builds only.
function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict>)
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
endfunction()

# Seconds one registered test case may run before CTest ends it as failed.
set(TARNWICK_TEST_TIMEOUT 120 CACHE STRING "Time-out of one GoogleTest case in seconds")

# One GoogleTest program per test folder: every *_test.cpp below it.
function(tarnwick_test_folder name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  tarnwick_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  tarnwick_gtest_cases(${name})
endfunction()

# Registers every case of the GoogleTest program `name` as a CTest test of its
# own ("name.Suite.Case"), each with a time-out, so that `ctest -j` spreads a
# big program over the cores and a hung case fails alone.
#
# The program also keeps a test under its own name, which checks that it
# starts and lists its cases. Properties set on that test (ENVIRONMENT,
# TIMEOUT, RUN_SERIAL, PROCESSORS) anywhere in the folder's CMakeLists.txt are
# handed to every case when the folder is done.
function(tarnwick_gtest_cases name)
  add_test(NAME ${name} COMMAND ${name} --gtest_list_tests)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _tarnwick_register_cases [[${name}]])")
endfunction()

function(_tarnwick_register_cases name)
  set(properties TIMEOUT ${TARNWICK_TEST_TIMEOUT})
  foreach(property TIMEOUT RUN_SERIAL PROCESSORS)
    get_test_property(${name} ${property} value)
    if(NOT value STREQUAL "NOTFOUND")
      list(APPEND properties ${property} ${value})
    endif()
  endforeach()
  # The environment travels as a `cmake -E env` prefix of the command: the
  # case list cannot carry values that hold semicolons.
  get_test_property(${name} ENVIRONMENT environment)
  if(NOT environment STREQUAL "NOTFOUND")
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${environment})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    TEST_PREFIX ${name}.
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
