# Runs the module-language tests: every tests/lang/*.pel is built with
# `plw build` (and the options of its "// build:" lines). An expected
# compile error or warning is written on the line it is about, as
# "// error: COLUMN: MESSAGE" or "// warning: COLUMN: MESSAGE" at the end of
# that line (several may follow one another there). A program that carries
# errors, or is built with --werror and carries warnings, must fail to build
# with exactly those errors and warnings (in the order of their places, on
# standard error, exit status 1) and leave no module behind. Any other
# program must build with exactly its warnings on standard error, and
# `plw run` of the module (with the options of its "// run:" lines) must
# print exactly its "// expect: TEXT" lines on standard output. The errors of
# a file the program includes directly (include "include/FILE.pel") are
# written in that file the same way, and come after the program's. The
# folder include/ beside the programs holds the files they include. A
# "// before: ARGS" line runs `plw ARGS` in the work folder before the build
# (`plw new pebble` gives a program pictures: pebble/art/*.bmp, 48 x 48).
#
#   cmake -DPLW=path/to/plw [-DEMULATOR=wine-run.sh] -DSOURCE_DIR=tests/lang
#         -DWORK_DIR=scratch [-DONLY=name] -P run_lang_tests.cmake
#
# Paths given to plw are relative to WORK_DIR, so the Windows build reads
# them unchanged under Wine.

foreach(var PLW SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_lang_tests: ${var} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")
file(GLOB programs RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.pel")
list(SORT programs)

include(${CMAKE_CURRENT_LIST_DIR}/expectations.cmake)

set(failures 0)
set(count 0)
foreach(program IN LISTS programs)
  string(REGEX REPLACE "\\.pel$" "" name "${program}")
  if(DEFINED ONLY AND NOT name STREQUAL ONLY)
    continue()
  endif()
  math(EXPR count "${count} + 1")
  file(COPY "${SOURCE_DIR}/${program}" DESTINATION "${WORK_DIR}")
  if(IS_DIRECTORY "${SOURCE_DIR}/include")
    file(COPY "${SOURCE_DIR}/include" DESTINATION "${WORK_DIR}")
  endif()
  file(REMOVE "${WORK_DIR}/${name}.plw")
  source_lines(lines "${SOURCE_DIR}/${program}")

  set(expected_out "")
  set(expected_err "")
  set(run_args "")
  set(build_args "")
  set(wants_error FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^// before: (.*)$")
      decode(text "${CMAKE_MATCH_1}")
      separate_arguments(args UNIX_COMMAND "${text}")
      list(GET args 1 made)
      if(NOT EXISTS "${WORK_DIR}/${made}")
        execute_process(COMMAND ${EMULATOR} "${PLW}" ${args} WORKING_DIRECTORY "${WORK_DIR}"
                        RESULT_VARIABLE before_rc OUTPUT_QUIET)
        if(NOT before_rc EQUAL 0)
          message(FATAL_ERROR "run_lang_tests: plw ${text} exited with ${before_rc}")
        endif()
      endif()
    endif()
    if(line MATCHES "// expect:( (.*))?$")
      decode(text "${CMAKE_MATCH_2}")
      string(APPEND expected_out "${text}\n")
    elseif(line MATCHES "^// build: (.*)$")
      decode(text "${CMAKE_MATCH_1}")
      separate_arguments(args UNIX_COMMAND "${text}")
      list(APPEND build_args ${args})
    elseif(line MATCHES "^// run: (.*)$")
      decode(text "${CMAKE_MATCH_1}")
      separate_arguments(args UNIX_COMMAND "${text}")
      list(APPEND run_args ${args})
    endif()
  endforeach()
  expected_program_diagnostics("${SOURCE_DIR}" "${program}")

  list(FIND build_args "--werror" werror)
  if(werror GREATER -1 AND NOT expected_err STREQUAL "")
    set(wants_error TRUE)
  endif()
  execute_process(
    COMMAND ${EMULATOR} "${PLW}" build "${program}" -o "${name}.plw" ${build_args}
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE build_rc OUTPUT_VARIABLE build_out ERROR_VARIABLE build_err)
  normalize(build_err "${build_err}")

  if(wants_error)
    set(problem "")
    if(NOT build_rc EQUAL 1)
      set(problem "plw build exited with ${build_rc}, not 1")
    elseif(NOT build_err STREQUAL expected_err)
      set(problem "the errors differ")
    elseif(EXISTS "${WORK_DIR}/${name}.plw")
      set(problem "a module was left behind")
    endif()
    if(problem)
      math(EXPR failures "${failures} + 1")
      message("FAIL ${name}: ${problem}\n--- expected errors\n${expected_err}--- actual errors\n${build_err}")
    else()
      message("ok   ${name} (compile errors)")
    endif()
    continue()
  endif()

  if(NOT build_rc EQUAL 0)
    math(EXPR failures "${failures} + 1")
    message("FAIL ${name}: plw build exited with ${build_rc}\n${build_err}")
    continue()
  endif()
  if(NOT build_err STREQUAL expected_err)
    math(EXPR failures "${failures} + 1")
    message("FAIL ${name}: the warnings differ\n--- expected warnings\n${expected_err}"
            "--- actual warnings\n${build_err}")
    continue()
  endif()

  execute_process(
    COMMAND ${EMULATOR} "${PLW}" run --settings "${name}.ini" ${run_args} "${name}.plw"
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE run_rc OUTPUT_VARIABLE run_out ERROR_VARIABLE run_err)
  normalize(run_out "${run_out}")
  normalize(run_err "${run_err}")
  if(NOT run_rc EQUAL 0 OR NOT run_err STREQUAL "" OR NOT run_out STREQUAL expected_out)
    math(EXPR failures "${failures} + 1")
    message("FAIL ${name}: plw run exited with ${run_rc}\n--- expected output\n${expected_out}"
            "--- actual output\n${run_out}--- standard error\n${run_err}")
  else()
    message("ok   ${name}")
  endif()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "run_lang_tests: no program ran")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${count} language tests failed")
endif()
message("all ${count} language tests passed")
