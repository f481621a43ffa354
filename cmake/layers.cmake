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

function(korval_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "USES;EXCLUDE")
  get_property(declared GLOBAL PROPERTY KORVAL_LAYERS)
  set(visible ${name})
  foreach(below ${LAYER_USES})
    if(NOT below IN_LIST declared)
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
  add_library(korval_${name} STATIC ${sources})
  target_include_directories(korval_${name} PRIVATE ${root})
  foreach(below ${LAYER_USES})
    target_link_libraries(korval_${name} PUBLIC korval_${below})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KORVAL_LAYERS ${name})
endfunction()

# Every layer's library, for options that apply to all of them.
function(korval_layer_targets out)
  get_property(declared GLOBAL PROPERTY KORVAL_LAYERS)
  list(TRANSFORM declared PREPEND korval_)
  set(${out} ${declared} PARENT_SCOPE)
endfunction()
