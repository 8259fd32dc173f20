# plw dump of every module the toolchain builds. Each program of
# tests/lang that compiles (it expects no error: lang/expectations.cmake)
# is built twice, with the body compressed and stored plain; both dumps must
# succeed (status 0, no problem marked) and agree from the section map on,
# since both files hold the same module image. Every module in MODULES (the samples; separated by
# "|") must dump cleanly as well.
#
#   cmake -DPLW=path/to/plw [-DEMULATOR=wine-run.sh] -DSOURCE_DIR=tests/lang
#         -DWORK_DIR=scratch [-DMODULES=a.plw|b.plw] -P plw_dump_roundtrip.cmake

foreach(var PLW SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "plw_dump_roundtrip: ${var} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY "${WORK_DIR}")
file(GLOB programs RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.pel")
list(SORT programs)

include(${CMAKE_CURRENT_LIST_DIR}/lang/expectations.cmake)

set(failures 0)
set(count 0)

# Runs plw dump on a module (a path relative to WORK_DIR, or absolute) and
# leaves its output in the variable named by out; counts a failure when the
# dump does not succeed cleanly.
function(dump module out)
  execute_process(
    COMMAND ${EMULATOR} "${PLW}" dump "${module}"
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(FIND "${text}" "<!" problem)
  if(NOT rc EQUAL 0 OR NOT problem EQUAL -1 OR NOT err STREQUAL "" OR NOT text MATCHES "\nprocedures: ")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
    message("FAIL ${module}: plw dump exited with ${rc}\n${err}\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(from_sections out text)
  string(FIND "${text}" "\nsections (" at)
  if(at EQUAL -1)
    set(${out} "" PARENT_SCOPE)
  else()
    string(SUBSTRING "${text}" ${at} -1 tail)
    set(${out} "${tail}" PARENT_SCOPE)
  endif()
endfunction()

foreach(program IN LISTS programs)
  file(READ "${SOURCE_DIR}/${program}" content)
  expected_program_diagnostics("${SOURCE_DIR}" "${program}")
  if(wants_error)
    continue()
  endif()
  string(REGEX REPLACE "\\.pel$" "" name "${program}")
  math(EXPR count "${count} + 1")
  file(COPY "${SOURCE_DIR}/${program}" DESTINATION "${WORK_DIR}")
  if(IS_DIRECTORY "${SOURCE_DIR}/include")
    file(COPY "${SOURCE_DIR}/include" DESTINATION "${WORK_DIR}")
  endif()
  # What the program's "// before:" lines make first (plw new's pictures).
  string(REGEX MATCHALL "\n// before: [^\n]*" before_lines "\n${content}")
  foreach(line IN LISTS before_lines)
    string(REGEX REPLACE "^\n// before: " "" line "${line}")
    separate_arguments(args UNIX_COMMAND "${line}")
    list(GET args 1 made)
    if(NOT EXISTS "${WORK_DIR}/${made}")
      execute_process(COMMAND ${EMULATOR} "${PLW}" ${args} WORKING_DIRECTORY "${WORK_DIR}"
                      OUTPUT_QUIET)
    endif()
  endforeach()
  # The program's own build options (its "// build:" lines), but for
  # --werror: a program with warnings is dumped too.
  set(options "")
  string(REGEX MATCHALL "\n// build: [^\n]*" build_lines "\n${content}")
  foreach(line IN LISTS build_lines)
    string(REGEX REPLACE "^\n// build: " "" line "${line}")
    separate_arguments(args UNIX_COMMAND "${line}")
    list(APPEND options ${args})
  endforeach()
  list(REMOVE_ITEM options "--werror")
  set(built TRUE)
  foreach(form packed plain)
    set(extra "")
    if(form STREQUAL "plain")
      set(extra "--no-compress")
    endif()
    execute_process(
      COMMAND ${EMULATOR} "${PLW}" build "${program}" -o "${name}.${form}.plw" ${extra} ${options}
      WORKING_DIRECTORY "${WORK_DIR}"
      RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      math(EXPR failures "${failures} + 1")
      message("FAIL ${name}: plw build ${extra} exited with ${rc}\n${err}")
      set(built FALSE)
    endif()
  endforeach()
  if(NOT built)
    continue()
  endif()
  dump("${name}.packed.plw" packed)
  dump("${name}.plain.plw" plain)
  from_sections(packed_tail "${packed}")
  from_sections(plain_tail "${plain}")
  if(packed_tail STREQUAL "" OR NOT packed_tail STREQUAL plain_tail)
    math(EXPR failures "${failures} + 1")
    message("FAIL ${name}: the dumps of the compressed and the plain module differ")
  else()
    message("ok   ${name}")
  endif()
endforeach()

if(DEFINED MODULES AND NOT MODULES STREQUAL "")
  string(REPLACE "|" ";" modules "${MODULES}")
  foreach(module IN LISTS modules)
    math(EXPR count "${count} + 1")
    if(NOT EXISTS "${module}")
      math(EXPR failures "${failures} + 1")
      message("FAIL ${module}: not built")
      continue()
    endif()
    dump("${module}" text)
    message("dumped ${module}")
  endforeach()
endif()

if(count EQUAL 0)
  message(FATAL_ERROR "plw_dump_roundtrip: no module was dumped")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${count} dump checks failed")
endif()
message("all ${count} modules dumped")
