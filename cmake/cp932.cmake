# Sources are UTF-8. Files that hold Japanese text literals are listed with
# pellamy_cp932_sources() in the folder that builds them: their narrow
# literals become cp932 bytes, the core's one text encoding, on every build.
# (Not set globally: standard headers such as <chrono> hold literals that
# cp932 cannot encode.) GCC converts them itself; clang knows no execution
# character set but UTF-8, so there each such source is compiled from a copy
# whose literals cp932_literals.cpp (beside this file) has written as cp932
# escapes.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "cp932 literals under a clang cross build are not supported")
  endif()
  add_executable(pellamy_cp932_literals ${CMAKE_CURRENT_LIST_DIR}/cp932_literals.cpp)
endif()
function(pellamy_cp932_sources)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set_source_files_properties(${ARGN} PROPERTIES
      COMPILE_OPTIONS "-finput-charset=UTF-8;-fexec-charset=CP932")
    return()
  endif()
  foreach(source IN LISTS ARGN)
    get_filename_component(source "${source}" ABSOLUTE)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    set(copy ${CMAKE_BINARY_DIR}/cp932/${relative})
    get_filename_component(folder ${copy} DIRECTORY)
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND pellamy_cp932_literals ${source} ${copy}
      DEPENDS ${source} pellamy_cp932_literals
      COMMENT "cp932 literals of ${relative}")
  endforeach()
  # The targets of this folder are complete only at its end.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL pellamy_cp932_swap [[${ARGN}]])")
endfunction()
# In every target of the current folder, each of the sources is replaced by
# its cp932 copy.
function(pellamy_cp932_swap sources)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(list ${target} SOURCES)
    if(NOT list)
      continue()
    endif()
    set(changed FALSE)
    set(swapped)
    foreach(item IN LISTS list)
      get_filename_component(absolute "${item}" ABSOLUTE)
      set(found FALSE)
      foreach(source IN LISTS sources)
        get_filename_component(source "${source}" ABSOLUTE)
        if(absolute STREQUAL source)
          file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
          list(APPEND swapped ${CMAKE_BINARY_DIR}/cp932/${relative})
          set(found TRUE)
          set(changed TRUE)
        endif()
      endforeach()
      if(NOT found)
        list(APPEND swapped "${item}")
      endif()
    endforeach()
    if(changed)
      set_property(TARGET ${target} PROPERTY SOURCES ${swapped})
    endif()
  endforeach()
endfunction()
