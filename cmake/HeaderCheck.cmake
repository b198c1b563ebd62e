# Every header of the project compiles on its own: a test (label build) runs
# the compiler over each header as a translation unit of its own, syntax
# only, so that no object code is made and no sanitizer slows it down. One
# generated source per header includes it by its full path, so that its own
# quoted includes are found beside it as in the sources that use it; the
# sources go to the compiler two runs at a time, library headers that many
# headers include precompiled once and shared (see check_headers.sh).
#
#   pv_header_check(GLOBS <pattern>... LIBRARIES <target>...)
#
# GLOBS are relative to the source root; LIBRARIES give the include paths and
# definitions the headers are compiled with.
function(pv_header_check)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "GLOBS;LIBRARIES")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/header_check)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${arg_GLOBS})
  set(sources "")
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} id)
    set(source ${dir}/${id}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${CMAKE_CURRENT_SOURCE_DIR}/${header}\"\n" @ONLY)
    list(APPEND sources ${source})
  endforeach()
  string(REPLACE ";" "\n" source_lines "${sources}")
  file(WRITE ${dir}/sources.txt "${source_lines}\n")

  # Never built: it only gathers what the libraries ask of their users, which
  # the files below take once the build is generated.
  add_library(pv_header_check OBJECT EXCLUDE_FROM_ALL ${dir}/sources.txt)
  target_link_libraries(pv_header_check PRIVATE ${arg_LIBRARIES})
  # Without the build's own options (the sanitizers): what is left are the
  # options the libraries ask for.
  set_property(TARGET pv_header_check PROPERTY COMPILE_OPTIONS "")
  set(target pv_header_check)
  # The compiler's own folders are left out as in the build (given again,
  # they would change the order of its search).
  string(REPLACE ";" "\n" implicit_lines "${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}")
  file(WRITE ${dir}/implicit.txt "${implicit_lines}\n")
  file(GENERATE OUTPUT ${dir}/includes.txt
    CONTENT "$<JOIN:$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>,\n>\n")
  # The warnings of the build, the language level, and the libraries'
  # definitions and options.
  set(options -Wall -Wextra ${CMAKE_CXX${CMAKE_CXX_STANDARD}_STANDARD_COMPILE_OPTION})
  string(REPLACE ";" "\n" option_lines "${options}")
  file(GENERATE OUTPUT ${dir}/options.txt
    CONTENT "${option_lines}
$<$<BOOL:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>>:-D$<JOIN:$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>>,\n-D>>
$<JOIN:$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>>,\n>
")

  # Clang's front end when there is one: it reads the shared precompiled
  # headers lazily, which makes them cheap; it finds the same standard
  # library as the build. Otherwise the build's compiler.
  find_program(PV_HEADER_CHECK_CXX NAMES clang++ clang++-14 DOC "Compiler of the header check")
  if(PV_HEADER_CHECK_CXX)
    set(checker ${PV_HEADER_CHECK_CXX})
  else()
    set(checker ${CMAKE_CXX_COMPILER})
  endif()
  add_test(NAME build_headers_compile_alone
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check_headers.sh ${checker} ${dir} 2
      ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(build_headers_compile_alone PROPERTIES LABELS build PROCESSORS 2 TIMEOUT 1800)
  # The sharing above cannot hide a missing include: a small set of headers
  # where one compiles only after what its siblings include.
  add_test(NAME build_header_check_catches_missing_include
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cmake/tests/check_headers_test.sh ${checker}
      ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/header_check_fixture)
  set_tests_properties(build_header_check_catches_missing_include PROPERTIES LABELS build PROCESSORS 2 TIMEOUT 600)
endfunction()
