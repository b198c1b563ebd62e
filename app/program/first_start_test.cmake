# Starts the program on a fresh program directory and settings, unattended,
# and checks that it ends well having made the empty collection.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/config ${WORK}/tmp)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env
    PANELVAULT_HOME=${WORK}/home XDG_CONFIG_HOME=${WORK}/config TMPDIR=${WORK}/tmp
    PANELVAULT_QUIT_AFTER_START=1 QT_QPA_PLATFORM=offscreen
    ${PROGRAM}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 120)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Panelvault ended with ${result}")
endif()
foreach(file books.DAT books.IDX books.BLB comic.DAT comic.IDX comic.BLB trades.DAT trades.IDX)
  if(NOT EXISTS ${WORK}/home/data/${file})
    message(FATAL_ERROR "data/${file} was not created")
  endif()
endforeach()
if(NOT EXISTS ${WORK}/config/Quellspark/Panelvault/settings.json)
  message(FATAL_ERROR "the settings were not written")
endif()
file(GLOB left ${WORK}/tmp/*)
if(left)
  message(FATAL_ERROR "the private directory was left behind: ${left}")
endif()
