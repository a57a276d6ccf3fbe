# tovel_library(<name> SOURCES ... [DEPS ...])
#   A static library tovel_<name> whose public headers live in include/.
function(tovel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(tovel_${name} STATIC ${ARG_SOURCES})
  target_include_directories(tovel_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(tovel_${name} PUBLIC ${ARG_DEPS})
endfunction()

# tovel_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds])
#   A GoogleTest program whose cases are registered with ctest one by one.
#   Labels pick suites: unit (default), slow, window, browser, java.
#   Each case is stopped after TIMEOUT seconds (default 120), so a test that
#   hangs fails instead of holding the whole run.
function(tovel_test name)
  if(NOT TOVEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Fixtures live in <module>/tests/data, whether the test is declared in <module> or in <module>/tests.
  get_filename_component(here ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(here STREQUAL "tests")
    set(test_data ${CMAKE_CURRENT_SOURCE_DIR}/data)
  else()
    set(test_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TOVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TOVEL_TEST_DATA="${test_data}")
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} DISCOVERY_TIMEOUT 60)
endfunction()
