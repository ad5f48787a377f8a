# Builds the libFuzzer target with clang and runs it briefly from the seed corpus.
file(REMOVE_RECURSE ${WORK_DIR}/corpus ${WORK_DIR}/fuzz-answers.log ${WORK_DIR}/logs)
file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
file(GLOB seeds ${SOURCE_DIR}/client/parse/fuzz/corpus/*)
file(COPY ${seeds} DESTINATION ${WORK_DIR}/corpus)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/client/parse/fuzz/clang
                  -B ${WORK_DIR}/build -DCMAKE_CXX_COMPILER=${CLANGXX}
                  -DKIVO_ROOT=${SOURCE_DIR} -DVQKERNEL_LIB=${VQKERNEL_LIB}
                  -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "configuring the fuzz target failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the fuzz target failed")
endif()
execute_process(COMMAND ${WORK_DIR}/build/parse_fuzzer -runs=3000 -max_len=4096
                  ${WORK_DIR}/corpus
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the fuzz target found a fault: ${rc}")
endif()
