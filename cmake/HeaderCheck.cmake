# Every header of the project compiles on its own: the target
# pv_header_check, part of the default build, runs the compiler over each
# header as a translation unit of its own, syntax only, so that no object
# code is made and no sanitizer slows it down. Each header has its own build
# rule, with the compiler's dependency file and a stamp: an unchanged tree
# costs nothing, and a changed header is checked again with the headers
# that include it. A header that does not compile fails the build with the
# compiler's message, which names it.
#
#   pv_header_check(GLOBS <pattern>... [LIBRARIES <target>...])
#
# GLOBS are relative to the current source folder; LIBRARIES give the
# include paths and definitions the headers are compiled with.
function(pv_header_check)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "GLOBS;LIBRARIES")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/header_check)

  # Never built: it only gathers what the libraries ask of their users.
  set(gather ${dir}/gather.cpp)
  file(CONFIGURE OUTPUT ${gather} CONTENT "// gathers the options of the header check\n")
  add_library(pv_header_check_options OBJECT EXCLUDE_FROM_ALL ${gather})
  target_link_libraries(pv_header_check_options PRIVATE ${arg_LIBRARIES})
  # Without the build's own options (the sanitizers): what is left are the
  # options the libraries ask for.
  set_property(TARGET pv_header_check_options PROPERTY COMPILE_OPTIONS "")
  set(target pv_header_check_options)

  # The project's folders warn as in the build; the libraries' are system
  # folders, whose warnings are not the project's. The compiler's own
  # folders are left out as in the build (given again, they would change the
  # order of its search).
  set(includes "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>")
  set(own "")
  foreach(root ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" root "${root}")
    list(APPEND own "${root}(/.*)?")
  endforeach()
  set(implicit "")
  foreach(folder ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" folder "${folder}")
    list(APPEND implicit "${folder}")
  endforeach()
  list(JOIN own "|" own)
  list(JOIN implicit "|" implicit)
  set(project_includes "$<FILTER:${includes},INCLUDE,^(${own})$>")
  set(library_includes "$<FILTER:$<FILTER:${includes},EXCLUDE,^(${own})$>,EXCLUDE,^(${implicit})$>")
  set(definitions "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>>")
  set(options "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>>")
  # One argument a line, quoted, read by the compiler from the file.
  set(options_file ${dir}/options.rsp)
  file(GENERATE OUTPUT ${options_file} CONTENT "-Wall
-Wextra
${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION}
$<$<BOOL:${project_includes}>:\"-I$<JOIN:${project_includes},\"\n\"-I>\"
>$<$<BOOL:${library_includes}>:-isystem \"$<JOIN:${library_includes},\"\n-isystem \">\"
>$<$<BOOL:${definitions}>:\"-D$<JOIN:${definitions},\"\n\"-D>\"
>$<$<BOOL:${options}>:\"$<JOIN:${options},\"\n\">\"
>")

  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${arg_GLOBS})
  set(stamps "")
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} id)
    # The header included by its full path, so that its own quoted includes
    # are found beside it as in the sources that use it.
    set(source ${dir}/${id}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${CMAKE_CURRENT_SOURCE_DIR}/${header}\"\n" @ONLY)
    set(stamp ${dir}/${id}.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_CXX_COMPILER} @${options_file} -fsyntax-only -MMD -MF ${dir}/${id}.d -MT ${stamp} ${source}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${options_file}
      DEPFILE ${dir}/${id}.d
      COMMENT "Checking that ${header} compiles on its own"
      VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(pv_header_check ALL DEPENDS ${stamps})
endfunction()
