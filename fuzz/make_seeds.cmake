# Writes the fuzzer's seed corpus with the project's generator: for every file
# version, a file with every section it can hold (small counts) and one with
# every count zero. Run as
#   cmake -DKVXGEN=<kvxgen> -DDIR=<corpus dir> -P make_seeds.cmake
file(MAKE_DIRECTORY ${DIR})
set(versions 1.10 1.11 1.12 1.13 1.14 1.15 1.16 1.17 1.18 1.19 1.20 1.21 1.22 1.23 1.24 1.25 1.26 1.30)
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
execute_process(COMMAND ${KVXGEN} --version 1.26 --vars 2 --levs 1 --dend -1 --nlevs -3,4
                        --zones -1 --dates 2 --text 1 -o ${DIR}/odd-counts.kvx
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kvxgen failed for the odd counts")
endif()
