// Placeholder entry points: every call answers "nothing" until the engine is built.
#define IFCENGINE_BUILDING
#include "ifcengine/api/ifcengine_api.h"

std::int64_t setStringUnicode(std::int64_t) { return 0; }
std::int64_t sdaiOpenModelBNUnicode(std::int64_t, const char16_t*, const char16_t*) { return 0; }
std::int64_t CloseModel(std::int64_t) { return 0; }
std::int64_t GetSPFFHeaderItem(std::int64_t, std::int64_t, std::int64_t, std::int64_t, const char16_t**) { return 1; }
double getUnitConversionFactor(std::int64_t, const char*, const char16_t**, const char16_t**, const char16_t**) { return 1.0; }
std::int64_t sdaiGetEntityExtentBN(std::int64_t, const char16_t*) { return 0; }
std::int64_t sdaiGetEntity(std::int64_t, const char16_t*) { return 0; }
std::int64_t sdaiGetInstanceType(std::int64_t) { return 0; }
void engiGetEntityName(std::int64_t, std::int64_t, const char16_t**) {}
std::int64_t sdaiGetAttrBN(std::int64_t, const char16_t*, std::int64_t, void*) { return 0; }
std::int64_t sdaiGetMemberCount(std::int64_t) { return 0; }
std::int64_t engiGetAggrElement(std::int64_t, std::int64_t, std::int64_t, void*) { return 0; }
