# The load rule (docs/development.md, "Deadlines: one load rule") for CTest's time limits. A wait
# inside a test is given for a quiet machine and may stretch, with the load and the factor in
# TARNWICK_TEST_TIMEOUT_SCALE (or its older name TARNWICK_DESKTOP_TIMEOUT_SCALE), up to
# TARNWICK_LOAD_SCALE_CAP times that factor (tests/support/load_rule.py's largest_scale,
# tests/support/LoadRule.h's LargestScale). A time limit around such waits is their quiet-machine
# time stretched as far, so a wait that runs out reports itself before the limit ends the test.
#
# Read when CTest runs (the test files include this), so the factor is the one of the run. Its text
# is read by tests/support/load_rule.py alone, once per run; the reading is handed on to every test
# CTest starts in TARNWICK_LOAD_FACTOR, so the limits here and the waits inside the tests stretch by
# the same factor. CMake counts in whole numbers: the stretch is rounded up, never down.

set(TARNWICK_LOAD_SCALE_CAP 4)
set(_tarnwick_load_reader "${CMAKE_CURRENT_LIST_DIR}/../tests/support/load_rule.py")

# tarnwick_load_factor(OUT): the factor of this run in thousandths, as the reader gave it (1000
# when it cannot be asked, with a warning).
function(tarnwick_load_factor out)
  get_property(read GLOBAL PROPERTY TARNWICK_LOAD_FACTOR_READ)
  if("${read}" STREQUAL "")
    if(NOT TARNWICK_PYTHON)
      find_program(TARNWICK_PYTHON NAMES python3 python)
    endif()
    execute_process(COMMAND "${TARNWICK_PYTHON}" "${_tarnwick_load_reader}" RESULT_VARIABLE failed
                    OUTPUT_VARIABLE read OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE complaint)
    if(failed OR NOT read MATCHES "^[0-9]+\\.[0-9][0-9][0-9]$")
      message(WARNING "the load factor could not be read (${_tarnwick_load_reader}: ${failed} ${complaint}); "
                      "the time limits take 1")
      set(read "1.000")
    endif()
    set_property(GLOBAL PROPERTY TARNWICK_LOAD_FACTOR_READ "${read}")
    set(ENV{TARNWICK_LOAD_FACTOR} "${read}")
  endif()
  string(REPLACE "." "" thousandths "${read}")
  string(REGEX REPLACE "^0+([0-9])" "\\1" thousandths "${thousandths}")
  set(${out} ${thousandths} PARENT_SCOPE)
endfunction()

# tarnwick_largest_scale(OUT): the most a quiet-machine time may stretch in this run, rounded up.
function(tarnwick_largest_scale out)
  tarnwick_load_factor(thousandths)
  math(EXPR scale "(${TARNWICK_LOAD_SCALE_CAP} * ${thousandths} + 999) / 1000")
  set(${out} ${scale} PARENT_SCOPE)
endfunction()

# tarnwick_time_limit(OUT QUIET_SECONDS): the time limit of a test whose waits and steps take
# QUIET_SECONDS on a quiet machine.
function(tarnwick_time_limit out quiet)
  tarnwick_largest_scale(scale)
  math(EXPR limit "${quiet} * ${scale}")
  set(${out} ${limit} PARENT_SCOPE)
endfunction()
