# Copies the four official EXPRESS schema files beside the engine, at build time.
set(IFC2VEXL_SCHEMA_FILES IFC2X3_TC1.exp IFC4.exp IFC4X1.exp IFC4_ADD2.exp)

if(IS_ABSOLUTE "${IFC_SCHEMA_DIR}")
  set(_schema_dir "${IFC_SCHEMA_DIR}")
else()
  get_filename_component(_schema_dir "${CMAKE_SOURCE_DIR}/${IFC_SCHEMA_DIR}" ABSOLUTE)
endif()

set(IFC2VEXL_SCHEMA_SOURCES "")
foreach(_schema IN LISTS IFC2VEXL_SCHEMA_FILES)
  if(NOT EXISTS "${_schema_dir}/${_schema}")
    message(FATAL_ERROR "Schema file \"${_schema}\" not found in ${_schema_dir} (set IFC_SCHEMA_DIR)")
  endif()
  list(APPEND IFC2VEXL_SCHEMA_SOURCES "${_schema_dir}/${_schema}")
endforeach()
set(IFC2VEXL_SCHEMA_SOURCE_DIR "${_schema_dir}")

set(_schema_outputs "")
foreach(_source IN LISTS IFC2VEXL_SCHEMA_SOURCES)
  get_filename_component(_name "${_source}" NAME)
  set(_output "${IFC2VEXL_ENGINE_DIR}/schemas/${_name}")
  add_custom_command(OUTPUT "${_output}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_source}" "${_output}"
    DEPENDS "${_source}"
    COMMENT "Installing schema ${_name}")
  list(APPEND _schema_outputs "${_output}")
endforeach()
add_custom_target(ifc_schemas ALL DEPENDS ${_schema_outputs})
install(FILES ${IFC2VEXL_SCHEMA_SOURCES} DESTINATION bin/ifcengine/schemas)
