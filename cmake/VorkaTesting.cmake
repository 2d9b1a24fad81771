# SPDX-License-Identifier: GPL-3.0-or-later
# vorka_add_gtest(NAME LABEL LABEL SOURCES SRC... [LIBS LIB...]
#                 [DEFINITIONS DEF...] [DEPENDS TARGET...] [PROPERTIES PROP VALUE...]
#                 [NO_GTEST_MAIN])
#
# One GoogleTest executable NAME from SOURCES, built with the project's
# warnings and linked to LIBS and GoogleTest's main (NO_GTEST_MAIN: the
# sources bring their own). Its tests are discovered into ctest with the
# label LABEL (core, platform, gui, tools, e2e, fuzz, ...), so
# `ctest -L LABEL` (`./test.sh -L LABEL`) runs that layer alone; PROPERTIES
# are further test properties, DEPENDS targets the tests run (the tools'
# binaries), built first.
include_guard(GLOBAL)
include(GoogleTest)

function(vorka_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_GTEST_MAIN" "LABEL"
    "SOURCES;LIBS;DEFINITIONS;DEPENDS;PROPERTIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorka_add_gtest(${name}): unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "vorka_add_gtest(${name}): LABEL is required")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "vorka_add_gtest(${name}): SOURCES is required")
  endif()

  add_executable(${name} ${ARG_SOURCES})
  if(ARG_NO_GTEST_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  endif()
  target_compile_options(${name} PRIVATE ${VORKA_WARNINGS})
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_DEPENDS)
    add_dependencies(${name} ${ARG_DEPENDS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES LABELS ${ARG_LABEL} ${ARG_PROPERTIES})
endfunction()

# vorka_add_script_test(NAME LABEL LABEL COMMAND ARG...)
# A test that runs a script (bash, cmake -P, ...) with the label LABEL.
function(vorka_add_script_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LABEL" "COMMAND")
  if(NOT ARG_LABEL OR NOT ARG_COMMAND OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorka_add_script_test(${name}): needs LABEL and COMMAND only")
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL})
endfunction()
