# Runs a picture test program with the system's fonts, again with them, and
# with none reachable (an empty fontconfig configuration; the kit has no
# fallback path of its own). Every run must pass, and each picture the first
# two runs keep alike (a watermark's place is random) must be the same bytes
# without the system's fonts: the kit's own font is the system's DejaVu Sans.
#   cmake -DPROGRAM=... -DEMULATOR=... -DCONFIG=... -DOUT=... [-DREQUIRED=a.png;b.png]
#         -P without_system_fonts.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${OUT}")
foreach(run with again without)
  file(MAKE_DIRECTORY "${OUT}/${run}")
  set(environment VANTORIX_KEEP_PICTURES=${OUT}/${run})
  if(run STREQUAL "without")
    list(APPEND environment FONTCONFIG_FILE=${CONFIG})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${EMULATOR} ${PROGRAM}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} failed (${run}):\n${output}")
  endif()
endforeach()

file(GLOB pictures RELATIVE "${OUT}/with" "${OUT}/with/*")
set(compared "")
foreach(picture ${pictures})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}/with/${picture}" "${OUT}/again/${picture}"
    RESULT_VARIABLE varies)
  if(varies)
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}/with/${picture}" "${OUT}/without/${picture}"
    RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${picture} differs without the system's fonts")
  endif()
  list(APPEND compared ${picture})
endforeach()
foreach(picture ${REQUIRED})
  if(NOT picture IN_LIST compared)
    message(FATAL_ERROR "${picture} was not compared (compared: ${compared})")
  endif()
endforeach()
message(STATUS "The same without the system's fonts: ${compared}")
