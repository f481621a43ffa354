# Layers that the build enforces. Each folder of the program is one static
# library, korval_<folder>, made by korval_layer:
#
#   korval_layer(NAME [USES layer...] [EXCLUDE file...])
#
# USES names the layers the folder builds on; they must be declared before
# it, so the graph of layers has no circle. The folder sees its own headers
# and those of every layer below it (its USES and what they see), nothing
# else: its sources compile against an include root of their own,
# build/layers/NAME, which holds one link per visible folder, and the source
# tree is on no include path of a layer. An include of a folder that runs
# upward, sideways or in a circle names no file under that root, and the
# build stops there:
#   config/config.cpp:16:10: fatal error: diag/report.h: No such file or directory
# Libraries from outside (nlohmann-json, SQLite) are linked to the one layer
# that includes them, PRIVATE where its headers do not expose them.

set(KORVAL_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)
set_property(GLOBAL PROPERTY KORVAL_LAYERS "")
set_property(GLOBAL PROPERTY KORVAL_LAYER_GROUPS "")

function(korval_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "USES;EXCLUDE")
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

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp)
  foreach(excluded ${LAYER_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${name}/${excluded})
  endforeach()
  # Each header is compiled on its own under the layer's root too, so that
  # one that no source of its folder includes is held to the layer as well
  # (and every header stands alone).
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${name}/*.h)
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} stem)
    set(check ${KORVAL_LAYER_ROOTS}/checks/${stem}.cpp)
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${header}\"\n")
    list(APPEND sources ${check})
  endforeach()
  add_library(korval_${name} STATIC ${sources})
  target_include_directories(korval_${name} PRIVATE ${root})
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
