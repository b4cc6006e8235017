# Build helpers shared by every folder.
#
# The build tree is a runnable installation: programs and plug-ins go to build/home/Bin, and the
# repository's home/ files are copied beside them, so KESTRION_HOME=build/home finds everything.

set(KESTRION_HOME_DIR ${CMAKE_BINARY_DIR}/home)
set(KESTRION_BIN_DIR ${KESTRION_HOME_DIR}/Bin)
file(MAKE_DIRECTORY ${KESTRION_BIN_DIR})

set(KESTRION_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports std::string concatenation at -O2 as overlapping copies (a known false positive).
  list(APPEND KESTRION_WARNINGS -Wno-restrict)
endif()
set(KESTRION_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)

# For tests that show windows on a display: what the system libraries leave behind is not ours.
set(KESTRION_LSAN_OPTIONS "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp")

# Version texts: five numbers, the last the build counter.
set(KESTRION_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0${PROJECT_VERSION_PATCH}.1500.${PROJECT_VERSION_TWEAK}")
set(KESTRION_BUILD_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0${PROJECT_VERSION_PATCH}.1500")
configure_file(${CMAKE_SOURCE_DIR}/cmake/KestrionVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/KestrionVersion.h @ONLY)

# The home/ tree: copied at configure time and again at every build.
if(EXISTS ${CMAKE_SOURCE_DIR}/home)
  file(COPY ${CMAKE_SOURCE_DIR}/home/ DESTINATION ${KESTRION_HOME_DIR})
else()
  file(MAKE_DIRECTORY ${CMAKE_SOURCE_DIR}/home)
endif()
add_custom_target(kestrion_home ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/home ${KESTRION_HOME_DIR}
  COMMENT "Copying home/ into the build tree")

function(kestrion_common target)
  target_compile_options(${target} PRIVATE ${KESTRION_WARNINGS})
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
  if(KESTRION_FUZZ)
    # Every library a fuzz target links is instrumented, so coverage reaches into it.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(KESTRION_SANITIZE)
    target_compile_options(${target} PRIVATE ${KESTRION_SANITIZE_FLAGS})
    target_link_options(${target} PRIVATE ${KESTRION_SANITIZE_FLAGS})
  endif()
endfunction()

# kestrion_library(name [SHARED] SOURCES ... DEPS ... [PRIVATE_DEPS ...])
# Headers are included as "<folder>/<Header>.h" from the source root.
function(kestrion_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${KESTRION_BIN_DIR}
      BUILD_RPATH "$ORIGIN")
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  kestrion_common(${name})
endfunction()

# kestrion_program(name SOURCES ... DEPS ...): an executable in build/home/Bin.
function(kestrion_program name)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KESTRION_BIN_DIR}
                                           BUILD_RPATH "$ORIGIN")
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  add_dependencies(${name} kestrion_home)
  kestrion_common(${name})
endfunction()

# kestrion_plugin(name SOURCES ... DEPS ...): a shared library loaded with dlopen, in build/home/Bin.
function(kestrion_plugin name)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KESTRION_BIN_DIR}
                                           BUILD_RPATH "$ORIGIN" PREFIX "lib")
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  kestrion_common(${name})
endfunction()

# kestrion_test(name SOURCES ... DEPS ...): a GoogleTest program run by CTest with the build
# tree as product home.
function(kestrion_test name)
  if(NOT KESTRION_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(${name} kestrion_home)
  kestrion_common(${name})
  # The source root reaches tests as a definition: a test's ENVIRONMENT holds one variable only.
  target_compile_definitions(${name} PRIVATE KESTRION_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "KESTRION_HOME=${KESTRION_HOME_DIR}")
endfunction()

# kestrion_fuzz(name SOURCES ... DEPS ... CORPUS dir): a libFuzzer target. In the fuzz build it is
# linked with -fsanitize=fuzzer; in the ordinary build its corpus runs as a test through a driver.
function(kestrion_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(KESTRION_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  elseif(KESTRION_TESTS)
    add_executable(${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/CorpusDriver.cpp)
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    kestrion_common(${name})
    add_test(NAME ${name}.corpus COMMAND ${name} ${A_CORPUS})
    set_tests_properties(${name}.corpus PROPERTIES ENVIRONMENT "KESTRION_HOME=${KESTRION_HOME_DIR}")
  endif()
endfunction()
