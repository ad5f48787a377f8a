# Builds the libFuzzer targets with clang and runs each briefly from its seed corpus.
foreach(target parse ini head)
  file(REMOVE_RECURSE ${WORK_DIR}/corpus-${target})
  file(MAKE_DIRECTORY ${WORK_DIR}/corpus-${target})
endforeach()
file(REMOVE_RECURSE ${WORK_DIR}/fuzz-answers.log ${WORK_DIR}/logs)
file(GLOB seeds ${SOURCE_DIR}/client/parse/fuzz/corpus/*)
file(COPY ${seeds} DESTINATION ${WORK_DIR}/corpus-parse)
file(GLOB seeds ${SOURCE_DIR}/client/parse/fuzz/corpus_ini/*)
file(COPY ${seeds} DESTINATION ${WORK_DIR}/corpus-ini)
file(GLOB seeds ${SOURCE_DIR}/client/parse/fuzz/corpus_head/*)
file(COPY ${seeds} DESTINATION ${WORK_DIR}/corpus-head)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/client/parse/fuzz/clang
                  -B ${WORK_DIR}/build -DCMAKE_CXX_COMPILER=${CLANGXX}
                  -DKIVO_ROOT=${SOURCE_DIR} -DVQKERNEL_LIB=${VQKERNEL_LIB}
                  -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "configuring the fuzz targets failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the fuzz targets failed")
endif()
# Inputs up to 256 KiB: long enough for the deep-nesting seeds (100,000 brackets). A brief
# run: at most 3000 inputs or a minute per target (long inputs through every parser are slow
# under the sanitizers); the long sessions are run by hand.
foreach(run "parse_fuzzer;corpus-parse;262144" "ini_fuzzer;corpus-ini;65536"
            "response_head_fuzzer;corpus-head;65536")
  list(GET run 0 fuzzer)
  list(GET run 1 corpus)
  list(GET run 2 max_len)
  execute_process(COMMAND ${WORK_DIR}/build/${fuzzer} -runs=3000 -max_total_time=60
                    -max_len=${max_len}
                    ${WORK_DIR}/${corpus}
                  WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "${fuzzer} found a fault: ${rc}")
  endif()
endforeach()
