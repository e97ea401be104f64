// A stand-in engine library for the end-to-end tests: it exports every entry point of the engine's
// C interface except sdaiGetEntityExtentBN. Any file opens; its header names IFC2X3, so a run gets
// as far as the project walk before it needs the missing entry point.
#define IFCENGINE_BUILDING
#include "ifcengine/api/ifcengine_api.h"

namespace {
constexpr std::int64_t kModel = 1;
constexpr char16_t kSchema[] = u"IFC2X3";
}  // namespace

std::int64_t setStringUnicode(std::int64_t) { return 0; }
std::int64_t sdaiOpenModelBNUnicode(std::int64_t, const char16_t*, const char16_t*) { return kModel; }
std::int64_t CloseModel(std::int64_t) { return 0; }
std::int64_t GetSPFFHeaderItem(std::int64_t model, std::int64_t item, std::int64_t sub_item, std::int64_t,
                               const char16_t** value) {
  if (model != kModel || item != 9 || sub_item != 0 || value == nullptr) return 1;
  *value = kSchema;
  return 0;
}
double getUnitConversionFactor(std::int64_t, const char*, const char16_t**, const char16_t**, const char16_t**) {
  return 1.0;
}
// sdaiGetEntityExtentBN is missing on purpose.
std::int64_t sdaiGetEntity(std::int64_t, const char16_t*) { return 0; }
std::int64_t sdaiGetInstanceType(std::int64_t) { return 0; }
void engiGetEntityName(std::int64_t, std::int64_t, const char16_t**) {}
std::int64_t sdaiGetAttrBN(std::int64_t, const char16_t*, std::int64_t, void*) { return 0; }
std::int64_t sdaiGetMemberCount(std::int64_t) { return 0; }
std::int64_t engiGetAggrElement(std::int64_t, std::int64_t, std::int64_t, void*) { return 0; }
void setFormat(std::int64_t, std::int64_t, std::int64_t) {}
void setFilter(std::int64_t, std::int64_t, std::int64_t) {}
void circleSegments(std::int64_t, std::int64_t) {}
std::int64_t CalculateInstance(std::int64_t, std::int64_t*, std::int64_t*, std::int64_t*) { return 0; }
void owlGetInstance(std::int64_t, std::int64_t, std::int64_t*) {}
void SetDefaultColor(std::int64_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
std::int64_t UpdateInstanceVertexBuffer(std::int64_t, double*) { return 0; }
std::int64_t UpdateInstanceIndexBuffer(std::int64_t, std::int32_t*) { return 0; }
std::int64_t getConceptualFaceCnt(std::int64_t) { return 0; }
std::int64_t getConceptualFaceEx(std::int64_t, std::int64_t, std::int64_t*, std::int64_t*, std::int64_t*, std::int64_t*,
                                 std::int64_t*, std::int64_t*, std::int64_t*, std::int64_t*, std::int64_t*,
                                 std::int64_t*) {
  return 0;
}
