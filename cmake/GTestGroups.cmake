# Run by CTest before the tests (a TEST_INCLUDE_FILES script of cmake/Tarnwick.cmake's
# tarnwick_gtest_groups): lists a GoogleTest program's cases and writes the CTest tests that run
# them, one test per suite ("NAME.Suite", the suite's cases in one process), or one per case
# ("NAME.Suite.Case") for the suites named ALONE. With GROUP_CASES, a suite of more cases than that
# runs as several tests of at most that many cases each ("NAME.Suite.1", "NAME.Suite.2", ...), in
# the order the program lists them.

# Bracket-quoted, so that no character of a name or value is read as CMake syntax.
function(_tarnwick_quoted out text)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# Appends to `script` (in the caller) one test running the program with a GoogleTest filter.
function(_tarnwick_group_test name filter cases)
  set(command)
  foreach(word IN LISTS _LAUNCHER _PROGRAM)
    _tarnwick_quoted(quoted "${word}")
    string(APPEND command " ${quoted}")
  endforeach()
  _tarnwick_quoted(quoted_name "${name}")
  _tarnwick_quoted(quoted_filter "--gtest_filter=${filter}")
  # Each case keeps its own limit inside the process (TARNWICK_CASE_TIMEOUT, a case's time on a
  # quiet machine, which tests/support/CaseTimeLimit.cpp stretches by the load rule); the group's
  # limit is the time of all its cases and of the launcher's own start and end (LAUNCH_TIME), on a
  # quiet machine, stretched as far when CTest runs (cmake/LoadRule.cmake): it outlasts every
  # case's limit, so a case that runs too long is named by its own.
  set(environment ${_ENVIRONMENT})
  set(properties WORKING_DIRECTORY "${_WORKING_DIRECTORY}")
  set(quiet 0)
  if(_CASE_TIMEOUT)
    math(EXPR quiet "${_CASE_TIMEOUT} * ${cases}")
    list(APPEND environment "TARNWICK_CASE_TIMEOUT=${_CASE_TIMEOUT}")
  endif()
  if(_LAUNCH_TIME)
    math(EXPR quiet "${quiet} + ${_LAUNCH_TIME}")
  endif()
  list(APPEND properties ${_PROPERTIES})
  set(quoted_properties "")
  foreach(word IN LISTS properties)
    _tarnwick_quoted(quoted "${word}")
    string(APPEND quoted_properties " ${quoted}")
  endforeach()
  # The environment goes as one value: its entries are the list's.
  if(environment)
    _tarnwick_quoted(quoted "${environment}")
    string(APPEND quoted_properties " ENVIRONMENT ${quoted}")
  endif()
  if(quiet GREATER 0)
    string(APPEND script "tarnwick_time_limit(_tarnwick_limit ${quiet})\n")
    string(APPEND quoted_properties " TIMEOUT \${_tarnwick_limit}")
  endif()
  string(APPEND script
    "add_test(${quoted_name}${command} ${quoted_filter})\n"
    "set_tests_properties(${quoted_name} PROPERTIES${quoted_properties})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

# Appends to `script` (in the caller) the tests of one suite's cases, at most `per_group` of them
# in one process (all of them when `per_group` is empty).
function(_tarnwick_split_suite suite cases per_group)
  list(LENGTH cases count)
  if(NOT per_group OR count LESS_EQUAL per_group)
    _tarnwick_group_test("${_NAME}.${suite}" "${suite}.*" ${count})
    set(script "${script}" PARENT_SCOPE)
    return()
  endif()
  set(part 0)
  set(filter "")
  set(in_part 0)
  foreach(case IN LISTS cases)
    if(in_part EQUAL 0)
      set(filter "${suite}.${case}")
    else()
      string(APPEND filter ":${suite}.${case}")
    endif()
    math(EXPR in_part "${in_part} + 1")
    math(EXPR count "${count} - 1")
    if(in_part EQUAL per_group OR count EQUAL 0)
      math(EXPR part "${part} + 1")
      _tarnwick_group_test("${_NAME}.${suite}.${part}" "${filter}" ${in_part})
      set(in_part 0)
    endif()
  endforeach()
  set(script "${script}" PARENT_SCOPE)
endfunction()

# tarnwick_write_gtest_groups(NAME PROGRAM OUTPUT WORKING_DIRECTORY [FILTER] [CASE_TIMEOUT]
#                             [LAUNCH_TIME] [GROUP_CASES] [LAUNCHER...] [ENVIRONMENT...] [ALONE...]
#                             [PROPERTIES...])
# CASE_TIMEOUT and LAUNCH_TIME are seconds on a quiet machine; the tests' file calls
# tarnwick_time_limit (cmake/LoadRule.cmake, which the file including it includes first).
function(tarnwick_write_gtest_groups)
  cmake_parse_arguments("" ""
    "NAME;PROGRAM;OUTPUT;WORKING_DIRECTORY;FILTER;CASE_TIMEOUT;LAUNCH_TIME;GROUP_CASES"
    "LAUNCHER;ENVIRONMENT;ALONE;PROPERTIES" ${ARGN})
  set(list_command "${_PROGRAM}" --gtest_list_tests)
  if(_FILTER)
    list(APPEND list_command "--gtest_filter=${_FILTER}")
  endif()
  # Listing the cases takes a few seconds on a quiet machine.
  tarnwick_time_limit(listing_limit 15)
  execute_process(COMMAND ${list_command} WORKING_DIRECTORY "${_WORKING_DIRECTORY}" TIMEOUT ${listing_limit}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_QUIET)
  if(NOT result EQUAL 0)
    # The program did not list its cases: a test of that listing stands for them, and fails.
    _tarnwick_quoted(quoted_name "${_NAME}.listing")
    _tarnwick_quoted(quoted_program "${_PROGRAM}")
    file(WRITE "${_OUTPUT}" "add_test(${quoted_name} ${quoted_program} --gtest_list_tests)\n")
    return()
  endif()

  # The listing: "Suite." lines, each followed by its cases indented by two spaces; a
  # parameterised suite or case carries a "# GetParam() = ..." comment after its name, which
  # may go on over lines of its own indented further. Names hold no brackets, semicolons or
  # backslashes, which would change how the text splits into a CMake list: they go.
  string(REGEX REPLACE "#[^\n]*" "" listing "${listing}")
  string(REGEX REPLACE "[][;\\]" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ ]+)")
      if(suite)
        list(APPEND cases_of_${suite_key} "${CMAKE_MATCH_1}")
      endif()
    elseif(line MATCHES "^([^ ]+)\\.[ ]*$")
      set(suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" suite_key)
      list(APPEND suites "${suite}")
      set(cases_of_${suite_key})
    endif()
  endforeach()

  set(script "")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" suite_key)
    list(LENGTH cases_of_${suite_key} count)
    if(count EQUAL 0)
      continue()
    endif()
    # Not if(IN_LIST): CTest runs this file with no policy set, which leaves IN_LIST unknown.
    list(FIND _ALONE "${suite}" alone_at)
    if(alone_at GREATER -1)
      foreach(case IN LISTS cases_of_${suite_key})
        _tarnwick_group_test("${_NAME}.${suite}.${case}" "${suite}.${case}" 1)
      endforeach()
    else()
      _tarnwick_split_suite("${suite}" "${cases_of_${suite_key}}" "${_GROUP_CASES}")
    endif()
  endforeach()
  file(WRITE "${_OUTPUT}" "${script}")
endfunction()
