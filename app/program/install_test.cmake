# Installs the build into a scratch prefix and checks what lands there: the
# program, its desktop entry naming it and its icon, and the icon itself.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ended with ${result}")
endif()
foreach(file bin/Panelvault share/applications/Panelvault.desktop
    share/icons/hicolor/256x256/apps/panelvault.png share/icons/hicolor/scalable/apps/panelvault.svg)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "${file} was not installed")
  endif()
endforeach()
file(STRINGS ${PREFIX}/share/applications/Panelvault.desktop entry)
foreach(line "Exec=Panelvault" "Icon=panelvault" "Type=Application")
  if(NOT "${line}" IN_LIST entry)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
