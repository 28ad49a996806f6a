# Writes the fuzzer's seed corpus with the project's generator: for every file
# version, a file with every section it can hold (small counts) and one with
# every count zero. The versions run from the oldest to the format library's
# current one, and one newer (the next tenth above it). Run as
#   cmake -DKVXGEN=<kvxgen> -DDIR=<corpus dir> -P make_seeds.cmake
file(MAKE_DIRECTORY ${DIR})
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../format/sections.h line
     REGEX "^inline constexpr int current_version_hundredths = [0-9]+")
string(REGEX MATCH "= ([0-9]+)" found "${line}")
set(current ${CMAKE_MATCH_1})
if(NOT current MATCHES "^1[0-9][0-9]$")
  message(FATAL_ERROR "no current format version in format/sections.h")
endif()
math(EXPR newer "(${current} / 10 + 1) * 10")
set(versions)
foreach(h RANGE 110 ${current})
  list(APPEND versions ${h})
endforeach()
list(APPEND versions ${newer})
list(TRANSFORM versions REPLACE "^(.)(..)$" "\\1.\\2")
string(REGEX REPLACE "^(.)(..)$" "\\1.\\2" current "${current}")
foreach(v IN LISTS versions)
  execute_process(COMMAND ${KVXGEN} --version ${v} --all-sections -o ${DIR}/all-${v}.kvx
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kvxgen failed for version ${v}")
  endif()
  execute_process(COMMAND ${KVXGEN} --version ${v} -o ${DIR}/zero-${v}.kvx RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kvxgen failed for version ${v}")
  endif()
endforeach()
# A variable block of more data entries than the converter moves in one piece.
execute_process(COMMAND ${KVXGEN} --version 1.25 --vars 1 --levs 2 --nlevs 4100 -o ${DIR}/long-block.kvx
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kvxgen failed for the long block")
endif()
# Negative counts, a dendrogram with a single level, blocks with counts of their own.
execute_process(COMMAND ${KVXGEN} --version ${current} --vars 2 --levs 1 --dend -1 --nlevs -3,4
                        --zones -1 --dates 2 --text 1 -o ${DIR}/odd-counts.kvx
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kvxgen failed for the odd counts")
endif()
# The LiPD export's metadata, for the reader of it (lipd_fuzz).
file(WRITE ${DIR}/meta.json "{\"dataset\": \"Tarn.TM2\", \"site\": \"Lake \\u00e4\", \"latitude\": 54.25, \"longitude\": -2.5e0, \"elevation\": null, \"archive\": \"peat\", \"depth_unit\": \"cm\", \"kind\": \"percent\", \"variables\": {\"QUER\": {\"kind\": \"counts\", \"units\": \"grains\"}}}\n")
