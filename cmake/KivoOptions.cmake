# Warnings every target of the project carries.
add_library(kivo_warnings INTERFACE)
target_compile_options(kivo_warnings INTERFACE -Wall -Wextra)

# scripts/test --sanitize=address|thread configures its own build folder with this.
set(KIVO_SANITIZE "" CACHE STRING "Sanitizer to build with: address, thread or empty")
# KIVO_SANITIZER_FLAGS also goes to programs that tests build against an installed prefix.
if(KIVO_SANITIZE STREQUAL "address")
  set(KIVO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${KIVO_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
elseif(KIVO_SANITIZE STREQUAL "thread")
  set(KIVO_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${KIVO_SANITIZER_FLAGS})
  add_link_options(-fsanitize=thread)
elseif(NOT KIVO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KIVO_SANITIZE must be address, thread or empty")
endif()
string(JOIN " " KIVO_SANITIZER_FLAGS_TEXT ${KIVO_SANITIZER_FLAGS})

find_program(KIVO_CCACHE ccache)
if(KIVO_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KIVO_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KIVO_CCACHE})
endif()

# Registers a GoogleTest executable with ctest. Tests run with a private HOME-like
# environment set up by the tests themselves where they need one.
function(kivo_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock kivo_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
