# rumour_program_test(<name> COMMAND <args>... [ENVIRONMENT <var=value>...]
#                     [TIMEOUT <seconds>] [WORKING_DIRECTORY <dir>])
# A whole-program test: a Python script that runs the real executables. It
# imports the shared helpers from tests/harness and carries the label
# "program" (`ctest -L program` runs them alone).
function(rumour_program_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;WORKING_DIRECTORY" "COMMAND;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(directory "")
  if(ARG_WORKING_DIRECTORY)
    set(directory WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND} ${directory})
  set(environment "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests" PYTHONDONTWRITEBYTECODE=1
                  ${ARG_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS program TIMEOUT ${ARG_TIMEOUT}
                                          ENVIRONMENT "${environment}")
endfunction()
