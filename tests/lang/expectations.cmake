# What the programs of tests/lang expect of plw build, read from their
# comments: an expected error or warning stands at the end of the line it is
# about, "// error: COLUMN: MESSAGE" or "// warning: COLUMN: MESSAGE"
# (several may follow one another on a line; a comment line alone names its
# own line, as line 1 of a file does for an error of the file's start). The
# errors of a file a program includes directly are written in that file and
# follow the program's. Included by run_lang_tests.cmake and
# plw_dump_roundtrip.cmake.

# CMake lists split at ";" and treat "\" and "[ ]" specially; the source
# lines are carried encoded and decoded where they become text.
function(encode out text)
  string(REPLACE "\\" "<BS>" text "${text}")
  string(REPLACE ";" "<SC>" text "${text}")
  string(REPLACE "[" "<LB>" text "${text}")
  string(REPLACE "]" "<RB>" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(decode out text)
  string(REPLACE "<RB>" "]" text "${text}")
  string(REPLACE "<LB>" "[" text "${text}")
  string(REPLACE "<SC>" ";" text "${text}")
  string(REPLACE "<BS>" "\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
function(normalize out text)
  string(REPLACE "\r\n" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# source_lines(OUT FILE): the lines of FILE, encoded, one list element each.
function(source_lines out file)
  file(READ "${file}" content)
  encode(content "${content}")
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# expected_file_diagnostics(FILE SHOWN): appends to expected_err the errors and
# warnings that FILE's lines expect, as plw build names them (SHOWN, the
# line, the column), and sets wants_error when one is an error.
function(expected_file_diagnostics file shown)
  source_lines(lines "${file}")
  set(number 0)
  set(included "")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^include \"([^\"]+)\"")
      list(APPEND included "${CMAKE_MATCH_1}")
    endif()
    if(line MATCHES "^// (error|warning): [^ ]*[0-9]+:[0-9]+: ")
      message(FATAL_ERROR "run_lang_tests: ${shown}:${number}: an expected ${CMAKE_MATCH_1} "
                          "names its line; write it on that line as \"// ${CMAKE_MATCH_1}: COLUMN: ...\"")
    endif()
    string(REGEX MATCH "// (error|warning): [0-9]+: .*$" rest "${line}")
    while(rest MATCHES "^// (error|warning): ([0-9]+): (.*)$")
      set(kind "${CMAKE_MATCH_1}")
      set(column "${CMAKE_MATCH_2}")
      set(message "${CMAKE_MATCH_3}")
      set(rest "")
      # The next expectation on the same line, if any.
      string(REGEX MATCH " +// (error|warning): [0-9]+: .*$" next "${message}")
      if(next)
        string(LENGTH "${message}" length)
        string(LENGTH "${next}" next_length)
        math(EXPR length "${length} - ${next_length}")
        string(SUBSTRING "${message}" 0 ${length} message)
        string(REGEX REPLACE "^ +" "" rest "${next}")
      endif()
      decode(message "${message}")
      if(kind STREQUAL "warning")
        string(APPEND expected_err "${shown}:${number}:${column}: warning: ${message}\n")
      else()
        string(APPEND expected_err "${shown}:${number}:${column}: ${message}\n")
        set(wants_error TRUE)
      endif()
    endwhile()
  endforeach()
  set(expected_err "${expected_err}" PARENT_SCOPE)
  set(wants_error "${wants_error}" PARENT_SCOPE)
  set(included "${included}" PARENT_SCOPE)
endfunction()

# expected_program_diagnostics(SOURCE_DIR PROGRAM): sets expected_err to the
# errors and warnings that PROGRAM expects, then those of the files it
# includes directly from SOURCE_DIR, and wants_error to whether one of them
# is an error.
function(expected_program_diagnostics source_dir program)
  set(expected_err "")
  set(wants_error FALSE)
  expected_file_diagnostics("${source_dir}/${program}" "${program}")
  foreach(file IN LISTS included)
    if(EXISTS "${source_dir}/${file}" AND NOT IS_DIRECTORY "${source_dir}/${file}")
      expected_file_diagnostics("${source_dir}/${file}" "${file}")
    endif()
  endforeach()
  set(expected_err "${expected_err}" PARENT_SCOPE)
  set(wants_error "${wants_error}" PARENT_SCOPE)
endfunction()

