# The samples compiled by the Windows plw (under the emulator) from the art
# the native build drew: each module must equal the native build's byte for
# byte, PNG pictures included (the Windows plw decodes them with the
# platform's decoder).
# cmake -DPLW=plw.exe -DEMULATOR=... -DNATIVE_SAMPLES=DIR -DWORK_DIR=DIR -P samples_build_test.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
foreach(pair "sprout|sample" "lantern|lantern")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 module)
  set(native ${NATIVE_SAMPLES}/${module}.plw)
  if(NOT EXISTS ${native} OR NOT EXISTS ${NATIVE_SAMPLES}/work/${name}/${name}.pel)
    message(FATAL_ERROR "the native build's ${name} sample is missing at ${NATIVE_SAMPLES}")
  endif()
  file(COPY ${NATIVE_SAMPLES}/work/${name} DESTINATION ${WORK_DIR})
  execute_process(COMMAND ${emulator} ${PLW} build ${name}.pel -o ${module}.plw
                  WORKING_DIRECTORY ${WORK_DIR}/${name}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "plw build ${name}.pel failed (${result}): ${out}${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${name}/${module}.plw ${native}
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "the ${name} sample built by ${PLW} differs from the native build's")
  endif()
  message(STATUS "${name}: the same module as the native build's")
endforeach()
