# cmake -DPROGRAM=<file> -DREADELF=<readelf> -DFORBIDDEN=<regex> -P CheckNeeded.cmake
# Fails when a shared library the program needs (its NEEDED entries) matches
# FORBIDDEN, or when the entries cannot be read at all.
execute_process(COMMAND ${READELF} --dynamic ${PROGRAM} RESULT_VARIABLE status
                OUTPUT_VARIABLE dynamic ERROR_VARIABLE failure)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} --dynamic ${PROGRAM}: ${failure}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM}: no NEEDED entries read")
endif()
foreach(entry ${needed})
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${entry}")
  message(STATUS "needs ${library}")
  if(library MATCHES "${FORBIDDEN}")
    message(FATAL_ERROR "${PROGRAM} needs ${library}")
  endif()
endforeach()
