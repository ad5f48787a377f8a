# Installs the engine's components (library, headers) into PREFIX, compiles a consumer against that prefix
# alone (include/ and lib/) and runs it.
file(REMOVE_RECURSE "${PREFIX}")
foreach(component ZULUploadDownload ZULUploadDownload-dev)
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                          --component ${component}
                  RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "cmake --install of ${component} failed: ${rc}")
  endif()
endforeach()
foreach(f include/ZUL.UploadDownload/ZUL.UploadDownload.h lib/libZUL.UploadDownload.so)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND "${CXX}" -std=c++20 ${flags} -I "${PREFIX}/include" "${SOURCE}"
                        -L "${PREFIX}/lib" -lZUL.UploadDownload "-Wl,-rpath,${PREFIX}/lib"
                        -o "${PREFIX}/consumer"
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the consumer does not compile against the installed headers")
endif()
execute_process(COMMAND "${PREFIX}/consumer" "${PREFIX}/data" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the consumer failed: ${rc}")
endif()
