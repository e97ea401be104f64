#pragma once
// The C entry points of the IFC engine library (libifcengine.so). This header is the contract
// between the engine and the program's bindings, which load the library at run time and bind
// each entry point by name.
//
// Conventions shared by every entry point:
//  - Handles (model, entity, instance, aggregate, geometry instance) are positive 64-bit numbers
//    issued by the engine; 0 means none. Every entry point answers "nothing" (0, a count of 0, a
//    null text) for 0 and for any handle it did not issue, and never throws.
//  - Names going in are NUL-terminated UTF-16 (after setStringUnicode(1)); a null pointer is an
//    absent name. Texts coming out are NUL-terminated UTF-16 owned by the engine, valid at least
//    until the next engine call.
//  - Value-type codes for out cells: 2 aggregate handle, 6 instance handle, 11 UTF-16 text.

#include <cstdint>

#if defined(IFCENGINE_BUILDING)
#define IFCENGINE_API extern "C" __attribute__((visibility("default")))
#else
#define IFCENGINE_API extern "C"
#endif

namespace ifcengine_api {
inline constexpr std::int64_t kTypeAggregate = 2;
inline constexpr std::int64_t kTypeInstance = 6;
inline constexpr std::int64_t kTypeUnicode = 11;
}  // namespace ifcengine_api

IFCENGINE_API std::int64_t setStringUnicode(std::int64_t flag);
IFCENGINE_API std::int64_t sdaiOpenModelBNUnicode(std::int64_t repository, const char16_t* file_name,
                                                  const char16_t* schema_name);
IFCENGINE_API std::int64_t CloseModel(std::int64_t model);
IFCENGINE_API std::int64_t GetSPFFHeaderItem(std::int64_t model, std::int64_t item, std::int64_t sub_item,
                                             std::int64_t value_type, const char16_t** value);
IFCENGINE_API double getUnitConversionFactor(std::int64_t model, const char* unit_type,
                                             const char16_t** unit_prefix, const char16_t** unit_name,
                                             const char16_t** si_unit_name);
// The statements the model leaves out: those that are no readable instance, those that repeat
// an earlier id, and instances of entities the schema lacks (other than those still read as
// products). Returns how many; fills each non-null cell: the three counts, then the STEP id (0
// when it has none) and the 1-based line of the first one in file order (0 and 0 when none).
// A model opened without a schema has read no statements and answers 0.
IFCENGINE_API std::int64_t engiGetSkippedStatements(std::int64_t model, std::int64_t* unreadable,
                                                    std::int64_t* repeated, std::int64_t* unknown_entity,
                                                    std::int64_t* first_id, std::int64_t* first_line);
IFCENGINE_API std::int64_t sdaiGetEntityExtentBN(std::int64_t model, const char16_t* entity_name);
IFCENGINE_API std::int64_t sdaiGetEntity(std::int64_t model, const char16_t* entity_name);
IFCENGINE_API std::int64_t sdaiGetInstanceType(std::int64_t instance);
IFCENGINE_API void engiGetEntityName(std::int64_t entity, std::int64_t value_type, const char16_t** name);
IFCENGINE_API std::int64_t sdaiGetAttrBN(std::int64_t instance, const char16_t* attribute_name,
                                         std::int64_t value_type, void* value);
IFCENGINE_API std::int64_t sdaiGetMemberCount(std::int64_t aggregate);
IFCENGINE_API std::int64_t engiGetAggrElement(std::int64_t aggregate, std::int64_t index,
                                              std::int64_t value_type, void* value);
IFCENGINE_API void setFormat(std::int64_t model, std::int64_t setting, std::int64_t mask);
IFCENGINE_API void setFilter(std::int64_t model, std::int64_t setting, std::int64_t mask);
IFCENGINE_API void circleSegments(std::int64_t circles, std::int64_t small_circles);
IFCENGINE_API std::int64_t CalculateInstance(std::int64_t instance, std::int64_t* vertex_count,
                                             std::int64_t* index_count, std::int64_t* transformation_count);
IFCENGINE_API void owlGetInstance(std::int64_t model, std::int64_t instance, std::int64_t* geometry_instance);
IFCENGINE_API void SetDefaultColor(std::int64_t model, std::uint32_t ambient, std::uint32_t diffuse,
                                   std::uint32_t emissive, std::uint32_t specular);
// vertex_buffer: vertex count × 10 doubles: x, y, z, nx, ny, nz, colour (0xRRGGBBAA in the low 32
// bits of the slot's bytes), then three zeros.
IFCENGINE_API std::int64_t UpdateInstanceVertexBuffer(std::int64_t geometry_instance, double* vertex_buffer);
// index_buffer: index count 32-bit 0-based vertex numbers, three per triangle, face after face.
IFCENGINE_API std::int64_t UpdateInstanceIndexBuffer(std::int64_t geometry_instance, std::int32_t* index_buffer);
IFCENGINE_API std::int64_t getConceptualFaceCnt(std::int64_t instance);
// Writes the face's first triangle index and its number of triangle indices to the first two
// cells; the other eight receive 0 (callers may pass one cell for the last two).
IFCENGINE_API std::int64_t getConceptualFaceEx(std::int64_t instance, std::int64_t index,
                                               std::int64_t* start_index_triangles, std::int64_t* no_indices_triangles,
                                               std::int64_t* start_index_lines, std::int64_t* no_indices_lines,
                                               std::int64_t* start_index_points, std::int64_t* no_indices_points,
                                               std::int64_t* start_index_face_polygons,
                                               std::int64_t* no_indices_face_polygons,
                                               std::int64_t* start_index_conceptual_face_polygons,
                                               std::int64_t* no_indices_conceptual_face_polygons);
