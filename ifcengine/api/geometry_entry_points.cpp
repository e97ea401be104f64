// Placeholder geometry entry points: no instance has a shape until the geometry layer is built.
#define IFCENGINE_BUILDING
#include "ifcengine/api/ifcengine_api.h"

void setFormat(std::int64_t, std::int64_t, std::int64_t) {}
void setFilter(std::int64_t, std::int64_t, std::int64_t) {}
void circleSegments(std::int64_t, std::int64_t) {}
std::int64_t CalculateInstance(std::int64_t, std::int64_t* vertex_count, std::int64_t* index_count, std::int64_t*) {
  if (vertex_count) *vertex_count = 0;
  if (index_count) *index_count = 0;
  return 0;
}
void owlGetInstance(std::int64_t, std::int64_t, std::int64_t* geometry_instance) {
  if (geometry_instance) *geometry_instance = 0;
}
void SetDefaultColor(std::int64_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
std::int64_t UpdateInstanceVertexBuffer(std::int64_t, double*) { return 0; }
std::int64_t UpdateInstanceIndexBuffer(std::int64_t, std::int32_t*) { return 0; }
std::int64_t getConceptualFaceCnt(std::int64_t) { return 0; }
std::int64_t getConceptualFaceEx(std::int64_t, std::int64_t, std::int64_t*, std::int64_t*, std::int64_t*, std::int64_t*,
                                 std::int64_t*, std::int64_t*, std::int64_t*, std::int64_t*, std::int64_t*,
                                 std::int64_t*) {
  return 0;
}
