# ifc2vexl_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [LABELS label ...])
# One GoogleTest executable; its tests are discovered when ctest runs, so ctest -j spreads them.
# Test executables live in bin/ beside the program, so that code which finds the engine from its
# own executable's folder finds bin/ifcengine/ in tests too (they are never installed).
include(GoogleTest)
function(ifc2vexl_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${ARG_NAME} PRIVATE
    IFC2VEXL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    IFC2VEXL_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
    IFC2VEXL_BIN_DIR="${IFC2VEXL_BIN_DIR}")
  add_dependencies(${ARG_NAME} ifcengine ifc_schemas)
  gtest_discover_tests(${ARG_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
