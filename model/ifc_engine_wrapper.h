#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ifcengine/api/ifcengine_api.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// The bindings of the IFC engine library, one static operation per entry point, named as the
// entry point. The library is loaded from "ifcengine/libifcengine.so" beside the executable at the
// first call of any operation and stays loaded; each operation binds its entry point by name at
// its own first call. Arguments go through and results come back unchanged (the contract of every
// entry point is in ifcengine_api.h); the callers test the results.
//
// Errors: DllNotFoundError when the library cannot be loaded (BadImageFormatError when the file
// is there but is no shared library for this processor), EntryPointNotFoundError when the library
// lacks the operation's entry point. Single-threaded, like every engine call of the system.
class IfcEngineWrapper {
 public:
  IfcEngineWrapper() = delete;

  static std::int64_t setStringUnicode(std::int64_t flag);
  static std::int64_t sdaiOpenModelBNUnicode(std::int64_t repository, const char16_t* file_name,
                                             const char16_t* schema_name);
  static std::int64_t CloseModel(std::int64_t model);
  static std::int64_t GetSPFFHeaderItem(std::int64_t model, std::int64_t item, std::int64_t sub_item,
                                        std::int64_t value_type, const char16_t** value);
  static double getUnitConversionFactor(std::int64_t model, const char* unit_type, const char16_t** unit_prefix,
                                        const char16_t** unit_name, const char16_t** si_unit_name);
  static std::int64_t engiGetSkippedStatements(std::int64_t model, std::int64_t* unreadable, std::int64_t* repeated,
                                               std::int64_t* unknown_entity, std::int64_t* first_id,
                                               std::int64_t* first_line);
  static std::int64_t sdaiGetEntityExtentBN(std::int64_t model, const char16_t* entity_name);
  static std::int64_t sdaiGetEntity(std::int64_t model, const char16_t* entity_name);
  static std::int64_t sdaiGetInstanceType(std::int64_t instance);
  static void engiGetEntityName(std::int64_t entity, std::int64_t value_type, const char16_t** name);
  static std::int64_t sdaiGetAttrBN(std::int64_t instance, const char16_t* attribute_name, std::int64_t value_type,
                                    void* value);
  static std::int64_t sdaiGetMemberCount(std::int64_t aggregate);
  static std::int64_t engiGetAggrElement(std::int64_t aggregate, std::int64_t index, std::int64_t value_type,
                                         void* value);
  static void setFormat(std::int64_t model, std::int64_t setting, std::int64_t mask);
  static void setFilter(std::int64_t model, std::int64_t setting, std::int64_t mask);
  static void circleSegments(std::int64_t circles, std::int64_t small_circles);
  static std::int64_t CalculateInstance(std::int64_t instance, std::int64_t* vertex_count, std::int64_t* index_count,
                                        std::int64_t* transformation_count);
  static void owlGetInstance(std::int64_t model, std::int64_t instance, std::int64_t* geometry_instance);
  static void SetDefaultColor(std::int64_t model, std::uint32_t ambient, std::uint32_t diffuse,
                              std::uint32_t emissive, std::uint32_t specular);
  static std::int64_t UpdateInstanceVertexBuffer(std::int64_t geometry_instance, double* vertex_buffer);
  static std::int64_t UpdateInstanceIndexBuffer(std::int64_t geometry_instance, std::int32_t* index_buffer);
  static std::int64_t getConceptualFaceCnt(std::int64_t instance);
  static std::int64_t getConceptualFaceEx(std::int64_t instance, std::int64_t index,
                                          std::int64_t* start_index_triangles, std::int64_t* no_indices_triangles,
                                          std::int64_t* start_index_lines, std::int64_t* no_indices_lines,
                                          std::int64_t* start_index_points, std::int64_t* no_indices_points,
                                          std::int64_t* start_index_face_polygons,
                                          std::int64_t* no_indices_face_polygons,
                                          std::int64_t* start_index_conceptual_face_polygons,
                                          std::int64_t* no_indices_conceptual_face_polygons);

  // The module string of the messages: the library's path relative to the executable's folder.
  static constexpr std::string_view kModule = "ifcengine/libifcengine.so";

  // How many calls of the named operation have reached the engine so far (0 for an unknown name).
  // Lets tests see whether a lazy getter asked the engine again.
  static std::uint64_t CallCount(std::string_view entry_point);

  // One call that reached the engine: the entry point and its integer arguments in order
  // (handles, settings, colours, indices; pointers are left out).
  struct EngineCall {
    std::string_view entry_point;
    std::vector<std::int64_t> integers;
  };
  // Records every call that reaches the engine from now on, until TakeCallLog hands the record
  // over and stops recording. For tests of call order and values.
  static void StartCallLog();
  static std::vector<EngineCall> TakeCallLog();
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
