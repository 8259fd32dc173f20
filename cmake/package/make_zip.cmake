# cmake -DZIP=OUT.zip -DSTAGE=DIR -DROOT=NAME -DFILES=a|b -DSAMPLES=c|d [-DKIT=e|f]
#       [-DSTRIP=strip] -P make_zip.cmake
# Packs FILES into NAME/, SAMPLES into NAME/samples/ and KIT into NAME/kit/
# of a zip file; the
# programs among FILES lose their debugging information.
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE "|" ";" samples "${SAMPLES}")
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/${ROOT}/samples)
file(COPY ${files} DESTINATION ${STAGE}/${ROOT})
file(COPY ${samples} DESTINATION ${STAGE}/${ROOT}/samples)
if(KIT)
  string(REPLACE "|" ";" kit "${KIT}")
  file(MAKE_DIRECTORY ${STAGE}/${ROOT}/kit)
  file(COPY ${kit} DESTINATION ${STAGE}/${ROOT}/kit)
endif()
if(STRIP)
  file(GLOB programs ${STAGE}/${ROOT}/*.exe)
  foreach(program ${programs})
    execute_process(COMMAND ${STRIP} --strip-debug ${program} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "make_zip: cannot strip ${program}")
    endif()
  endforeach()
endif()
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${ROOT}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make_zip: packing ${ZIP} failed")
endif()
