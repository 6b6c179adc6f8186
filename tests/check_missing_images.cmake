# Starts the game in a folder without images/ and checks it stops cleanly, naming the first file.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${GAME} WORKING_DIRECTORY ${WORK_DIR} TIMEOUT 20
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "quillane exited with [${rc}], expected 1; stderr: ${err}")
endif()
if(NOT err MATCHES "^quillane: cannot load images/BlackGoStone.png: [^\n]+\n$")
  message(FATAL_ERROR "unexpected standard error: [${err}]")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unexpected standard output: [${out}]")
endif()
