# Layers that the build enforces. Each folder of the program is one static
# library, korval_<folder>, made by korval_layer:
#
#   korval_layer(NAME [USES layer...] SOURCES file... [HEADERS file...]
#                [OUTSIDE file...])
#
# USES names the layers the folder builds on; they must be declared before
# it, so the graph of layers has no circle. SOURCES and HEADERS list the
# folder's files (names within the folder); OUTSIDE the ones built apart
# from the library (driver/main.cpp, the program's own). A .cpp or .h of
# the folder that none of them lists stops the build. The folder sees its own headers
# and those of every layer below it (its USES and what they see), nothing
# else: its sources compile against an include root of their own,
# build/layers/NAME, which holds one link per visible folder, and the source
# tree is on no include path of a layer. An include of a folder that runs
# upward, sideways or in a circle names no file under that root, and the
# build stops there:
#   config/config.cpp:16:10: fatal error: diag/fatal.h: No such file or directory
# The compiler finds a quoted include beside the including file first, so
# "../framework/paths.h" would get past the root: before a layer compiles,
# cmake/check_includes.cmake checks every quoted include of its folder
# (a path from the tree's root, in a folder the layer sees, no "..").
# Libraries from outside (nlohmann-json, SQLite) are linked to the one layer
# that includes them, PRIVATE where its headers do not expose them.

set(KORVAL_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)
set(KORVAL_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)
set_property(GLOBAL PROPERTY KORVAL_LAYERS "")
set_property(GLOBAL PROPERTY KORVAL_LAYER_GROUPS "")

function(korval_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "USES;SOURCES;HEADERS;OUTSIDE")
  if(NOT LAYER_SOURCES)
    message(FATAL_ERROR "layer ${name} lists no SOURCES")
  endif()
  get_property(declared GLOBAL PROPERTY KORVAL_LAYERS)
  set(visible ${name})
  foreach(below ${LAYER_USES})
    get_property(groups GLOBAL PROPERTY KORVAL_LAYER_GROUPS)
    if(NOT below IN_LIST declared AND NOT below IN_LIST groups)
      message(FATAL_ERROR "layer ${name} uses ${below}, which is not a layer declared before it")
    endif()
    get_property(seen GLOBAL PROPERTY KORVAL_LAYER_SEES_${below})
    list(APPEND visible ${seen})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY KORVAL_LAYER_SEES_${name} ${visible})

  set(root ${KORVAL_LAYER_ROOTS}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${visible})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()

  list(TRANSFORM LAYER_SOURCES PREPEND ${name}/ OUTPUT_VARIABLE sources)
  list(TRANSFORM LAYER_HEADERS PREPEND ${name}/ OUTPUT_VARIABLE headers)
  list(TRANSFORM LAYER_OUTSIDE PREPEND ${name}/ OUTPUT_VARIABLE outside)
  set(listed ${sources} ${headers} ${outside})
  # The quoted includes, checked on every build before the layer compiles.
  list(JOIN visible "|" visible_arg)
  list(JOIN listed "|" listed_arg)
  list(TRANSFORM listed PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE listed_paths)
  add_custom_target(korval_${name}_includes
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DLAYER=${name} "-DVISIBLE=${visible_arg}"
            "-DLISTED=${listed_arg}" -P ${KORVAL_CHECK_INCLUDES}
    COMMENT "Checking the quoted includes of layer ${name}"
    SOURCES ${listed_paths}
    VERBATIM)
  list(TRANSFORM sources PREPEND ${CMAKE_SOURCE_DIR}/)
  # Each header is compiled on its own under the layer's root too, so that
  # one that no source of its folder includes is held to the layer as well
  # (and every header stands alone).
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} stem)
    set(check ${KORVAL_LAYER_ROOTS}/checks/${stem}.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${header}\"\n")
    list(APPEND sources ${check})
  endforeach()
  add_library(korval_${name} STATIC ${sources})
  target_include_directories(korval_${name} PRIVATE ${root})
  add_dependencies(korval_${name} korval_${name}_includes)
  foreach(below ${LAYER_USES})
    target_link_libraries(korval_${name} PUBLIC korval_${below})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KORVAL_LAYERS ${name})
endfunction()

# A name for several layers that a layer above uses together:
#   korval_layer_group(NAME LAYERS layer...)
# USES NAME then stands for those layers; korval_NAME links them all.
function(korval_layer_group name)
  cmake_parse_arguments(PARSE_ARGV 1 GROUP "" "" "LAYERS")
  get_property(declared GLOBAL PROPERTY KORVAL_LAYERS)
  set(visible)
  foreach(layer ${GROUP_LAYERS})
    if(NOT layer IN_LIST declared)
      message(FATAL_ERROR "group ${name} holds ${layer}, which is not a layer declared before it")
    endif()
    get_property(seen GLOBAL PROPERTY KORVAL_LAYER_SEES_${layer})
    list(APPEND visible ${seen})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY KORVAL_LAYER_SEES_${name} ${visible})
  add_library(korval_${name} INTERFACE)
  list(TRANSFORM GROUP_LAYERS PREPEND korval_)
  target_link_libraries(korval_${name} INTERFACE ${GROUP_LAYERS})
  set_property(GLOBAL APPEND PROPERTY KORVAL_LAYER_GROUPS ${name})
endfunction()

# Every layer's library, for options that apply to all of them.
function(korval_layer_targets out)
  get_property(declared GLOBAL PROPERTY KORVAL_LAYERS)
  list(TRANSFORM declared PREPEND korval_)
  set(${out} ${declared} PARENT_SCOPE)
endfunction()

# Tests that the layers hold: a source of layer compiled against its root
# finds a header of a folder it sees (below) and stops at one of a folder it
# does not see (above).
function(korval_layer_test layer below above)
  set(probes ${KORVAL_LAYER_ROOTS}/probes)
  foreach(kind below above)
    set(probe ${probes}/${layer}_${kind}.cpp)
    file(CONFIGURE OUTPUT ${probe} CONTENT "#include \"${${kind}}\"\n")
    add_test(NAME layers_${layer}_includes_${kind}
             COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${KORVAL_LAYER_ROOTS}/${layer}
                     ${probe})
  endforeach()
  set_tests_properties(layers_${layer}_includes_above PROPERTIES
    PASS_REGULAR_EXPRESSION "${above}: No such file or directory")
endfunction()

# Programs listed by name (the tests): every FOLDER/*SUFFIX must be one of
# the names' NAME.cpp, so a new one is not left out of the build unnoticed.
#   korval_all_listed(FOLDER SUFFIX name...)
function(korval_all_listed folder suffix)
  file(GLOB present RELATIVE ${CMAKE_SOURCE_DIR}/${folder} CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*${suffix})
  list(TRANSFORM ARGN APPEND .cpp OUTPUT_VARIABLE listed)
  foreach(file ${present})
    if(NOT file IN_LIST listed)
      message(FATAL_ERROR "${folder}/${file} is not listed in CMakeLists.txt")
    endif()
  endforeach()
endfunction()

# Tests of the include check on a scratch folder of one file: a source of
# layer config with the line `#include "TARGET"` (and, with UNLISTED, a
# second file that its declaration leaves out). With REFUSED the check must
# fail with that text, else pass.
#   korval_include_check_test(NAME TARGET [UNLISTED] [REFUSED text])
function(korval_include_check_test name target)
  cmake_parse_arguments(PARSE_ARGV 2 CASE "UNLISTED" "REFUSED" "")
  set(tree ${KORVAL_LAYER_ROOTS}/include_cases/${name})
  file(REMOVE_RECURSE ${tree})
  file(CONFIGURE OUTPUT ${tree}/config/probe.cpp CONTENT "#include \"${target}\"\n")
  if(CASE_UNLISTED)
    file(CONFIGURE OUTPUT ${tree}/config/forgotten.h CONTENT "#pragma once\n")
  endif()
  add_test(NAME layers_include_check_${name}
           COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -DLAYER=config "-DVISIBLE=config|util"
                   -DLISTED=config/probe.cpp -P ${KORVAL_CHECK_INCLUDES})
  if(CASE_REFUSED)
    set_tests_properties(layers_include_check_${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${CASE_REFUSED}")
  endif()
endfunction()
