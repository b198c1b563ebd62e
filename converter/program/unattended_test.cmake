# Runs Panelporter unattended on old collections made by the test writer:
# a conversion (exit 0, the new tables with their records, the archive, no
# old file left, and then the collection program starts without the
# old-format message), a second run with nothing to do, and runs that must
# stop (current tables beside old ones, a Comic.DB that is a directory or a
# link to nothing: exit 1, nothing changed, nothing archived).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home/data ${WORK}/config ${WORK}/tmp)

function(run_program program home expected_result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
      PANELVAULT_HOME=${home} XDG_CONFIG_HOME=${WORK}/config TMPDIR=${WORK}/tmp
      PANELPORTER_UNATTENDED=1 PANELVAULT_QUIT_AFTER_START=1 QT_QPA_PLATFORM=offscreen
      ${program}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    TIMEOUT 120)
  message("${output}")
  if(NOT result STREQUAL expected_result)
    message(FATAL_ERROR "${program} ended with ${result}, not ${expected_result}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${TOOL} write ${WORK}/home/data RESULT_VARIABLE made)
if(NOT made STREQUAL 0)
  message(FATAL_ERROR "the old collection was not written")
endif()

run_program(${CONVERTER} ${WORK}/home 0)
if(NOT output MATCHES "Database upgrade completed successfully!")
  message(FATAL_ERROR "the conversion did not complete")
endif()
execute_process(COMMAND ${TOOL} count ${WORK}/home/data OUTPUT_VARIABLE counts RESULT_VARIABLE counted)
if(NOT counted STREQUAL 0 OR NOT counts STREQUAL "comic 3 books 2 trades 3\n")
  message(FATAL_ERROR "the converted tables hold: ${counts}")
endif()
if(NOT EXISTS ${WORK}/home/backup/OldData.bak)
  message(FATAL_ERROR "backup/OldData.bak was not written")
endif()
file(GLOB left ${WORK}/home/data/*.DB ${WORK}/home/data/*.MB ${WORK}/home/data/*.px ${WORK}/home/data/*.PX
     ${WORK}/home/data/*.XG0 ${WORK}/home/data/*.yg1 ${WORK}/home/.Panelporter-*)
if(left)
  message(FATAL_ERROR "left behind: ${left}")
endif()

run_program(${COLLECTION} ${WORK}/home 0)
if(output MATCHES "Old-format data files detected!")
  message(FATAL_ERROR "the collection program still sees old-format data")
endif()

run_program(${CONVERTER} ${WORK}/home 0)
if(NOT output MATCHES "There aren't any old files to upgrade!")
  message(FATAL_ERROR "a second run did not find the old files gone")
endif()

file(MAKE_DIRECTORY ${WORK}/mixed/data)
execute_process(COMMAND ${TOOL} write ${WORK}/mixed/data)
file(WRITE ${WORK}/mixed/data/comic.DAT "current")
run_program(${CONVERTER} ${WORK}/mixed 1)
if(NOT output MATCHES "already holds Panelvault 4.0 tables" OR EXISTS ${WORK}/mixed/backup)
  message(FATAL_ERROR "current tables beside old ones were not refused")
endif()

# A Comic.DB that is no file is an old table that cannot be read, not a
# missing one.
foreach(kind directory link)
  file(MAKE_DIRECTORY ${WORK}/${kind}/data)
  execute_process(COMMAND ${TOOL} write ${WORK}/${kind}/data)
  file(REMOVE ${WORK}/${kind}/data/Comic.DB)
  if(kind STREQUAL "directory")
    file(MAKE_DIRECTORY ${WORK}/${kind}/data/Comic.DB)
    set(why "it is a directory")
  else()
    file(CREATE_LINK gone ${WORK}/${kind}/data/Comic.DB SYMBOLIC)
    set(why "it is missing, or is a link to nothing")
  endif()
  run_program(${CONVERTER} ${WORK}/${kind} 1)
  file(GLOB archives ${WORK}/${kind}/backup/*)
  if(NOT output MATCHES "Comic.DB: the table cannot be read: ${why}" OR archives)
    message(FATAL_ERROR "a Comic.DB that is a ${kind} was not refused before the archive")
  endif()
endforeach()
