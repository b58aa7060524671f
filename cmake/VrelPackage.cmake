# vrel_package(<name> SOURCES ... [DEPS ...] [TESTS ...] [TEST_DEPS ...] [TEST_COMMON_CONTROLS])
# Declares the library vrel_<name> and, when tests are given, one GoogleTest binary <name>_test.
# TEST_COMMON_CONTROLS runs that binary with version 6 of the common controls, as the programs
# with windows run.
function(vrel_package name)
  cmake_parse_arguments(P "TEST_COMMON_CONTROLS" "" "SOURCES;DEPS;TESTS;TEST_DEPS" ${ARGN})
  add_library(vrel_${name} STATIC ${P_SOURCES})
  target_include_directories(vrel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vrel_${name} PUBLIC ${P_DEPS})
  if(P_TESTS)
    add_executable(${name}_test ${P_TESTS})
    target_link_libraries(${name}_test PRIVATE vrel_${name} ${P_TEST_DEPS} GTest::gtest_main GTest::gmock)
    # The tests run with the code page and DPI awareness of the programs.
    if(P_TEST_COMMON_CONTROLS)
      vrel_windows_program(${name}_test COMMON_CONTROLS)
    else()
      vrel_windows_program(${name}_test)
    endif()
    add_test(NAME ${name} COMMAND ${name}_test)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 FAIL_REGULAR_EXPRESSION "${VREL_SANITIZER_REPORT}")
  endif()
endfunction()
