# The quoted includes of one layer, checked before the layer compiles. The
# compiler looks for "x.h" beside the including file before the include
# roots, so "../framework/paths.h" in config/ would find framework/ although
# the layer's root does not show it. Every quoted include of the layer's
# files must therefore name a header by its path from the tree's root, in a
# folder the layer sees, and never run through "." or "..". Every .cpp and
# .h of the folder must also be listed in the layer's declaration, so none
# escapes this check and the build.
#
#   cmake -DROOT=DIR -DLAYER=NAME -DVISIBLE=a|b -DLISTED=x.cpp|x.h -P check_includes.cmake
#
# ROOT is the tree, LAYER the folder, VISIBLE the folders it sees (its own
# among them), LISTED its declared files relative to ROOT; lists are
# separated by "|". Ends with an error that names each offending line.

cmake_minimum_required(VERSION 3.25)

foreach(var ROOT LAYER VISIBLE LISTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_includes.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" visible "${VISIBLE}")
string(REPLACE "|" ";" listed "${LISTED}")

set(faults)
file(GLOB present RELATIVE ${ROOT} ${ROOT}/${LAYER}/*.cpp ${ROOT}/${LAYER}/*.h)
foreach(file ${present})
  if(NOT file IN_LIST listed)
    list(APPEND faults "${file}: not listed in korval_layer(${LAYER})")
  endif()
endforeach()

foreach(file ${present})
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    string(REPLACE "/" ";" parts "${target}")
    list(LENGTH parts depth)
    list(GET parts 0 first)
    if("." IN_LIST parts OR ".." IN_LIST parts)
      list(APPEND faults "${file}: #include \"${target}\" runs through \".\" or \"..\"")
    elseif(depth LESS 2)
      list(APPEND faults "${file}: #include \"${target}\" names no folder (write ${LAYER}/${target})")
    elseif(NOT first IN_LIST visible)
      list(APPEND faults "${file}: #include \"${target}\": layer ${LAYER} does not see ${first}/")
    endif()
  endforeach()
endforeach()

# One line per fault, unwrapped, then the error that stops the build.
foreach(fault ${faults})
  message(NOTICE "${fault}")
endforeach()
if(faults)
  message(FATAL_ERROR "layer ${LAYER}: files or quoted includes refused (see above)")
endif()
