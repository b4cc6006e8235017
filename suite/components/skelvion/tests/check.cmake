# Runs the notification program and checks what it writes and returns.
execute_process(COMMAND ${PROGRAM} Strandel "Wrong log filename 'x'"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit code ${rc}")
endif()
if(NOT out STREQUAL "" OR NOT err STREQUAL "Strandel: Wrong log filename 'x'\n")
  message(FATAL_ERROR "unexpected output: [${out}] [${err}]")
endif()
