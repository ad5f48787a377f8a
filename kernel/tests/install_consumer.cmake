# Installs the build into a private prefix, then builds and runs a small program that sees
# only the installed headers and the one installed library it names.
file(REMOVE_RECURSE ${WORK_DIR})
foreach(component ${COMPONENT_TARGET} ${COMPONENT_TARGET}-dev)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                    --component ${component}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(rc)
    message(FATAL_ERROR "install of ${component} failed")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK_DIR}/build
                  -DPREFIX=${WORK_DIR}/prefix -DCOMPONENT_LIB=${COMPONENT_TARGET}
                  -DCONSUMER_SOURCE=${CONSUMER}/main.cpp
                  "-DCMAKE_CXX_FLAGS=${SANITIZER_FLAGS}"
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the consumer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the consumer failed")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer RESULT_VARIABLE rc WORKING_DIRECTORY ${WORK_DIR})
if(rc)
  message(FATAL_ERROR "the consumer failed: ${rc}")
endif()
