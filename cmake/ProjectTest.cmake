# ifc2vexl_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [LABELS label ...])
# One GoogleTest executable; its tests are discovered when ctest runs, so ctest -j spreads them.
include(GoogleTest)
function(ifc2vexl_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    IFC2VEXL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    IFC2VEXL_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
    IFC2VEXL_BIN_DIR="${IFC2VEXL_BIN_DIR}")
  set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
