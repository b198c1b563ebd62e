# Starts the program unattended: on a fresh program directory and settings
# (it must end well having made the empty collection); with old-format data
# and with a record of an interrupted run that it refuses (it must end at
# once, without the main window, with a failure status); and with a settings
# file it cannot read (it must report the error and end with a failure
# status).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/config ${WORK}/tmp)

function(start_program home config expected_result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
      PANELVAULT_HOME=${home} XDG_CONFIG_HOME=${config} TMPDIR=${WORK}/tmp
      PANELVAULT_QUIT_AFTER_START=1 QT_QPA_PLATFORM=offscreen
      ${PROGRAM}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    TIMEOUT 120)
  message("${output}")
  if(NOT result STREQUAL expected_result)
    message(FATAL_ERROR "Panelvault ended with ${result}, not ${expected_result}")
  endif()
  set(output "${output}" PARENT_SCOPE)
  file(GLOB left ${WORK}/tmp/panelvault-*)
  if(left)
    message(FATAL_ERROR "the private directory was left behind: ${left}")
  endif()
endfunction()

start_program(${WORK}/home ${WORK}/config 0)
foreach(file books.DAT books.IDX books.BLB comic.DAT comic.IDX comic.BLB trades.DAT trades.IDX)
  if(NOT EXISTS ${WORK}/home/data/${file})
    message(FATAL_ERROR "data/${file} was not created")
  endif()
endforeach()
if(NOT EXISTS ${WORK}/config/Quellspark/Panelvault/settings.json)
  message(FATAL_ERROR "the settings were not written")
endif()

file(MAKE_DIRECTORY ${WORK}/old/data)
file(WRITE ${WORK}/old/data/Comic.DB "old")
start_program(${WORK}/old ${WORK}/config 1)
if(NOT output MATCHES "Old-format data files detected!")
  message(FATAL_ERROR "old-format data was not reported")
endif()
if(EXISTS ${WORK}/old/data/comic.DAT)
  message(FATAL_ERROR "tables were created beside old-format data")
endif()

# A record of a restore that a kill cut short, which no restore wrote.
file(MAKE_DIRECTORY ${WORK}/refused)
file(WRITE ${WORK}/refused/.pvswap-restore "not a record")
start_program(${WORK}/refused ${WORK}/config 1)
if(NOT output MATCHES "it was not carried out")
  message(FATAL_ERROR "the refused record was not reported")
endif()
if(EXISTS ${WORK}/refused/data/comic.DAT)
  message(FATAL_ERROR "tables were created beside a refused record")
endif()

file(MAKE_DIRECTORY ${WORK}/broken/Quellspark/Panelvault)
file(WRITE ${WORK}/broken/Quellspark/Panelvault/settings.json "not a settings file")
start_program(${WORK}/home ${WORK}/broken 1)
