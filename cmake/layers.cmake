# The libraries' layers, checked when the project is configured: the format
# library (pure, in memory) under the reading library (files, the operating
# system's reading half) under the writing one (the replacement of a file on
# disk) under the programs' libraries (one per program),
# under the programs' command lines, beside the bindings (modules and pages
# over the libraries). A library links only libraries of the layers under its
# own: no arrow up, and none sideways, so that no program reaches into
# another; and a binding links no command line.
#
#   kvx_layer(TARGET LAYER)   LAYER: format, io, writing, program, command_line or binding
#
# Targets without a layer (tools, tests, helper targets) are not checked.

set(KVX_LAYERS format io writing program command_line binding)

function(kvx_layer target layer)
  if(NOT layer IN_LIST KVX_LAYERS)
    message(FATAL_ERROR "kvx_layer(${target} ${layer}): the layers are ${KVX_LAYERS}")
  endif()
  set_property(TARGET ${target} PROPERTY KVX_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY KVX_LAYERED_TARGETS ${target})
endfunction()

# Every link of a layered library to another layered library, checked. Runs
# once the whole project has been read, so that links made later count too.
function(kvx_check_layers)
  get_property(targets GLOBAL PROPERTY KVX_LAYERED_TARGETS)
  set(faults)
  foreach(target IN LISTS targets)
    get_target_property(layer ${target} KVX_LAYER)
    list(FIND KVX_LAYERS ${layer} rank)
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT TARGET "${link}")
        continue()
      endif()
      get_target_property(link_layer ${link} KVX_LAYER)
      if(NOT link_layer)
        continue()
      endif()
      list(FIND KVX_LAYERS ${link_layer} link_rank)
      if(NOT link_rank LESS rank OR (layer STREQUAL "binding" AND link_layer STREQUAL "command_line"))
        list(APPEND faults "${target} (${layer}) links ${link} (${link_layer})")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(REMOVE_DUPLICATES faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "A library links one of its own layer or above:\n  ${text}\n"
                        "Each library links only those of the layers under it (${KVX_LAYERS}, bottom first).")
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kvx_check_layers)
