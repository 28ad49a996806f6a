# The layers' check (cmake/layers.cmake) held to a table of cases: each case
# configures the small project in project/ with its libraries and links, and
# the check must refuse exactly the links that point up or sideways (or into
# the independent model, or out of it), naming them, and let every other
# configuration through.
#
#   cmake -DKVX_LAYERS_FILE=... -DWORK=DIR -P check_layers.cmake

set(libraries "format_lib:format" "io_lib:io" "writing_lib:writing" "library_a:program" "library_b:program"
              "arguments_lib:arguments" "program_lib:command_line" "main_exe:main"
              "binding_lib:binding" "tool_lib:tool" "model_lib:model")

# name | links ("from:visibility:to", comma-separated) | the refusal, or "-"
set(cases
  "every arrow down|io_lib:PUBLIC:format_lib,writing_lib:PUBLIC:io_lib,library_a:PUBLIC:writing_lib,library_b:PRIVATE:io_lib,program_lib:PRIVATE:library_a,main_exe:PRIVATE:program_lib,program_lib:PRIVATE:arguments_lib,main_exe:PRIVATE:arguments_lib,binding_lib:PRIVATE:library_a,tool_lib:PRIVATE:library_b,tool_lib:PRIVATE:model_lib|-"
  "a helper of no layer|format_lib:PRIVATE:helper,library_a:PRIVATE:helper,model_lib:PRIVATE:helper|-"
  "one library links another|library_b:PUBLIC:library_a|library_b (program) links library_a (program)"
  "one library links another privately|library_b:PRIVATE:library_a|library_b (program) links library_a (program)"
  "through its interface only|library_b:INTERFACE:library_a|library_b (program) links library_a (program)"
  "the reading library links a library|io_lib:PRIVATE:library_a|io_lib (io) links library_a (program)"
  "the writing library links a program's library|writing_lib:PRIVATE:library_a|writing_lib (writing) links library_a (program)"
  "the format library links the reading one|format_lib:PUBLIC:io_lib|format_lib (format) links io_lib (io)"
  "a library links a program's command line|library_a:PRIVATE:program_lib|library_a (program) links program_lib (command_line)"
  "a program's command line links its main|program_lib:PRIVATE:main_exe|program_lib (command_line) links main_exe (main)"
  "a binding links a program's command line|binding_lib:PRIVATE:program_lib|binding_lib (binding) links program_lib (command_line)"
  "a library links the arguments' reader|library_a:PRIVATE:arguments_lib|library_a (program) links arguments_lib (arguments)"
  "a binding links the arguments' reader|binding_lib:PRIVATE:arguments_lib|binding_lib (binding) links arguments_lib (arguments)"
  "a tool links the arguments' reader|tool_lib:PRIVATE:arguments_lib|tool_lib (tool) links arguments_lib (arguments)"
  "the arguments' reader links the format library|arguments_lib:PRIVATE:format_lib|arguments_lib (arguments) links format_lib (format)"
  "the arguments' reader links a program's command line|arguments_lib:PRIVATE:program_lib|arguments_lib (arguments) links program_lib (command_line)"
  "a program links the model|program_lib:PRIVATE:model_lib|program_lib (command_line) links model_lib (model)"
  "a library links the model|library_a:PRIVATE:model_lib|library_a (program) links model_lib (model)"
  "the model links the format library|model_lib:PRIVATE:format_lib|model_lib (model) links format_lib (format)"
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
  string(FIND "${all}" "A target links one of its own layer" refused)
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
