# The layers of the project's targets, checked when the project is configured.
# The format library (pure, in memory) under the reading library (files, the
# operating system's reading half) under the writing one (the replacement of a
# file on disk) under the programs' libraries (the conversion and the check,
# the dump, the plot; layer program), under the front ends: the programs'
# command lines (each reading its arguments with the one reader of command
# lines, layer arguments, which links nothing and which only they link) (a program's `main` over its command line where that is a
# library of its own: layer main), the bindings (the Python module, the page)
# and the tools of the build (the schema's maker, the fuzz targets, the
# generator's program).
# Beside them stand the independent models the tests and the tools judge by
# (the generator, the dump's checks), which link nothing of the project.
#
#   kvx_layer(TARGET LAYER)   LAYER: one of KVX_LAYERS
#
# A target links only targets of the layers its own may link (below): every
# arrow points down, none sideways, so that no library reaches into another
# and no front end into another. Targets without a layer (tests, helper
# targets such as kvx_warnings) are not checked. The listing of every layered
# target and its links is written to layers.txt in the build tree.

set(KVX_LAYERS format io writing program arguments command_line main binding tool model)
set(KVX_LAYER_MAY_LINK_format "")
set(KVX_LAYER_MAY_LINK_io format)
set(KVX_LAYER_MAY_LINK_writing format io)
set(KVX_LAYER_MAY_LINK_program format io writing)
set(KVX_LAYER_MAY_LINK_arguments "")
set(KVX_LAYER_MAY_LINK_command_line format io writing program arguments)
set(KVX_LAYER_MAY_LINK_main format io writing program arguments command_line)
set(KVX_LAYER_MAY_LINK_binding format io writing program)
set(KVX_LAYER_MAY_LINK_tool format io writing program model)
set(KVX_LAYER_MAY_LINK_model "")

function(kvx_layer target layer)
  if(NOT layer IN_LIST KVX_LAYERS)
    message(FATAL_ERROR "kvx_layer(${target} ${layer}): the layers are ${KVX_LAYERS}")
  endif()
  set_property(TARGET ${target} PROPERTY KVX_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY KVX_LAYERED_TARGETS ${target})
endfunction()

# Every link of a layered target to another layered target, checked and
# listed. Runs once the whole project has been read, so that links made later
# count too.
function(kvx_check_layers)
  get_property(targets GLOBAL PROPERTY KVX_LAYERED_TARGETS)
  set(faults)
  set(listing "# Each layered target, its layer, and the layered targets it links.\n")
  foreach(layer IN LISTS KVX_LAYERS)
    foreach(target IN LISTS targets)
      get_target_property(target_layer ${target} KVX_LAYER)
      if(NOT target_layer STREQUAL layer)
        continue()
      endif()
      get_target_property(type ${target} TYPE)
      set(links)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${target} LINK_LIBRARIES)
      endif()
      get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
      set(linked)
      foreach(link IN LISTS links interface_links)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(NOT TARGET "${link}")
          continue()
        endif()
        get_target_property(link_layer ${link} KVX_LAYER)
        if(NOT link_layer)
          continue()
        endif()
        list(APPEND linked "${link} (${link_layer})")
        if(NOT link_layer IN_LIST KVX_LAYER_MAY_LINK_${layer})
          list(APPEND faults "${target} (${layer}) links ${link} (${link_layer})")
        endif()
      endforeach()
      list(REMOVE_DUPLICATES linked)
      list(JOIN linked ", " linked)
      string(APPEND listing "${target} (${layer}): ${linked}\n")
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${listing}")
  if(faults)
    list(REMOVE_DUPLICATES faults)
    list(JOIN faults "\n  " text)
    set(rules)
    foreach(layer IN LISTS KVX_LAYERS)
      set(may "${KVX_LAYER_MAY_LINK_${layer}}")
      if(NOT may)
        set(may "nothing")
      endif()
      string(REPLACE ";" ", " may "${may}")
      list(APPEND rules "${layer}: ${may}")
    endforeach()
    list(JOIN rules "; " rules)
    message(FATAL_ERROR "A target links one of its own layer, one above it or one beside it:\n  ${text}\n"
                        "Each layer links only these (${rules}).")
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kvx_check_layers)
