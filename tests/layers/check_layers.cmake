# The layers' check (cmake/layers.cmake) held to a table of cases: each case
# configures the small project in project/ with its libraries and links, and
# the check must refuse exactly the links that point up or sideways, naming
# them, and let every other configuration through.
#
#   cmake -DKVX_LAYERS_FILE=... -DWORK=DIR -P check_layers.cmake

set(libraries "format_lib:format" "io_lib:io" "program_a:program" "program_b:program" "binding_lib:binding")

# name | links ("from:visibility:to", comma-separated) | the refusal, or "-"
set(cases
  "every arrow down|io_lib:PUBLIC:format_lib,program_a:PUBLIC:io_lib,program_b:PRIVATE:io_lib,binding_lib:PRIVATE:program_a|-"
  "a helper of no layer|format_lib:PRIVATE:helper,program_a:PRIVATE:helper|-"
  "one program links another|program_b:PUBLIC:program_a|program_b (program) links program_a (program)"
  "one program links another privately|program_b:PRIVATE:program_a|program_b (program) links program_a (program)"
  "through its interface only|program_b:INTERFACE:program_a|program_b (program) links program_a (program)"
  "the reading library links a program|io_lib:PRIVATE:program_a|io_lib (io) links program_a (program)"
  "the format library links the reading one|format_lib:PUBLIC:io_lib|format_lib (format) links io_lib (io)"
  "a program links a binding|program_a:PRIVATE:binding_lib|program_a (program) links binding_lib (binding)"
)

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 links)
  list(GET parts 2 refusal)
  string(REPLACE "," ";" links "${links}")
  math(EXPR index "${index} + 1")
  set(dir ${WORK}/case-${index})
  file(REMOVE_RECURSE ${dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/project -B ${dir} -DKVX_LAYERS_FILE=${KVX_LAYERS_FILE}
            "-DLIBRARIES=${libraries}" "-DLINKS=${links}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  string(FIND "${all}" "A library links one of its own layer or above" refused)
  string(FIND "${all}" "Configuring done" configured)
  if(refusal STREQUAL "-")
    if(NOT refused EQUAL -1 OR configured EQUAL -1)
      message(SEND_ERROR "${name}: refused, or not configured:\n${all}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    string(FIND "${all}" "${refusal}" named)
    if(refused EQUAL -1 OR named EQUAL -1 OR NOT configured EQUAL -1)
      message(SEND_ERROR "${name}: not refused with \"${refusal}\":\n${all}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layers' check went wrong")
endif()
