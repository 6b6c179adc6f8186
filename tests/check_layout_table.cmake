# Fails when the committed layout table (TABLE) differs from what the game's layout gives now
# (PROGRAM's output): the shell and JavaScript tests would press and look in the wrong places.
execute_process(COMMAND ${PROGRAM} OUTPUT_VARIABLE now RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${status}")
endif()
file(READ ${TABLE} committed)
if(NOT now STREQUAL committed)
  message(FATAL_ERROR "${TABLE} is out of date; the layout now gives:\n${now}\n"
                      "Write it again with: ${PROGRAM} >${TABLE}")
endif()
