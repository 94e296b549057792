# The load rule (docs/development.md, "Deadlines: one load rule") for CTest's time limits. A wait
# inside a test is given for a quiet machine and may stretch, with the load and the factor in
# TARNWICK_TEST_TIMEOUT_SCALE (or its older name TARNWICK_DESKTOP_TIMEOUT_SCALE), up to
# TARNWICK_LOAD_SCALE_CAP times that factor (tests/support/load_rule.py's largest_scale,
# tests/support/LoadRule.h's LargestScale). A time limit around such waits is their quiet-machine
# time stretched as far, so a wait that runs out reports itself before the limit ends the test.
#
# Read when CTest runs (the test files include this), so the factor is the one of the run. CMake
# counts in whole numbers: the factor is read as a plain decimal number (another text counts as 1,
# as in the rule) and the stretch rounded up, never down.

set(TARNWICK_LOAD_SCALE_CAP 4)

# tarnwick_largest_scale(OUT): the most a quiet-machine time may stretch in this run, rounded up.
function(tarnwick_largest_scale out)
  set(text "$ENV{TARNWICK_TEST_TIMEOUT_SCALE}")
  if(text STREQUAL "")
    set(text "$ENV{TARNWICK_DESKTOP_TIMEOUT_SCALE}")
  endif()
  set(thousandths 1000)
  if(text MATCHES "[0-9]" AND text MATCHES "^ *([0-9]*)(\\.([0-9]*))? *$")
    set(whole "${CMAKE_MATCH_1}")
    set(fraction "${CMAKE_MATCH_3}000")
    # Digits past the thousandths round up.
    string(SUBSTRING "${fraction}" 3 -1 beyond)
    string(SUBSTRING "${fraction}" 0 3 fraction)
    string(REGEX REPLACE "^0+([0-9])" "\\1" fraction "${fraction}")
    string(REGEX REPLACE "^0*([0-9])" "\\1" whole "0${whole}")
    math(EXPR thousandths "${whole} * 1000 + ${fraction}")
    if(beyond MATCHES "[1-9]")
      math(EXPR thousandths "${thousandths} + 1")
    endif()
    if(thousandths LESS 1000)
      set(thousandths 1000)
    endif()
  endif()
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
