# Shared build helpers for every room.

# Adds each immediate subdirectory of DIR that holds a CMakeLists.txt, but those named after
# EXCEPT (added already).
function(zem_add_subdirectories dir)
  cmake_parse_arguments(S "" "" "EXCEPT" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(name ${child} NAME)
    if(name IN_LIST S_EXCEPT)
      continue()
    endif()
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zem_add_gtest(NAME <name> SOURCES <...> [LIBS <...>] [ENV <VAR=value>...])
# One GoogleTest program per area, run by CTest with a private registry file so
# that no test touches the user's registry. Every program links the shared test
# support (tests/support: peer tools, temporary folders).
# GoogleTest and the standard headers most test sources include: precompiled once, with the test
# support library, and taken from there by every test program (parsing them took about a second of
# each test source).
set(ZEM_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <algorithm> <array> <chrono> <cstdint> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <optional> <set> <string> <thread> <vector>)

# The compile settings that the test support library shares with every test program, so that the
# header it precompiles is valid for each of them: g++ takes a precompiled header only into a
# compile with the same code model and the same definitions of the macros the headers use
# (GoogleTest's and the thread library's); otherwise it warns (-Winvalid-pch, an error under
# ZEM_WERROR) and parses the headers again.
function(zem_test_compile_settings target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    # Linked only into test programs: compiled as an executable's sources are (-fPIE), not with a
    # library's -fPIC.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest Threads::Threads)
  # With the standard headers precompiled, g++ 12 inlines std::string's operator+ into the tests'
  # case tables and reports out-of-bounds copies that cannot happen (its bugs 105329 and 105651).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

function(zem_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zem_test_support GTest::gtest GTest::gtest_main Threads::Threads)
  zem_test_compile_settings(${T_NAME})
  target_precompile_headers(${T_NAME} REUSE_FROM zem_test_support)
  # tests/sample_files.h, and the samples folder for a program run by hand without CTest.
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE ZEM_SAMPLES_DIR="${ZEM_SAMPLES_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "ZEM_REGISTRY_FILE=${CMAKE_BINARY_DIR}/tests/registry-${T_NAME}.reg;ZEMWMA_BIN=${ZEM_BIN_DIR};ZEM_SAMPLES=${ZEM_SAMPLES_DIR};${T_ENV}"
    TIMEOUT 600)
endfunction()

# zem_add_fuzzer(NAME <name> SOURCES <...> [LIBS <...>] [CORPUS <dir>])
# With ZEM_FUZZ (clang) the target is a libFuzzer binary; otherwise it links a
# small driver that replays files, and CTest replays the seed corpus so the
# target keeps building and its seeds keep passing.
function(zem_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(ZEM_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(${F_NAME} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(ZEM_TESTS AND NOT ZEM_FUZZ AND F_CORPUS)
    add_test(NAME ${F_NAME}-replay COMMAND ${F_NAME} ${F_CORPUS})
  endif()
endfunction()
