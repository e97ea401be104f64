// A stand-in engine library for the end-to-end tests whose open crashes the process the way a
// broken engine would, chosen by the file name: "overflow" in it recurses until the stack is
// exhausted, "abort" aborts, anything else writes into a page that allows no access.
#define IFCENGINE_BUILDING
#include "ifcengine/api/ifcengine_api.h"

#include <sys/mman.h>

#include <cstdlib>
#include <string>

namespace {

std::string Ascii(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text & 0x7F));
  return out;
}

// Each frame holds a buffer the compiler cannot drop, so the recursion exhausts the stack soon;
// the limit is never reached (a volatile, so the compiler cannot see that).
volatile int g_depth_limit = 1 << 30;
int Recurse(int depth) {
  volatile char frame[4096];
  frame[static_cast<unsigned>(depth) % sizeof frame] = static_cast<char>(depth);
  if (depth >= g_depth_limit) return frame[0];
  return Recurse(depth + 1) + frame[0];
}

}  // namespace

std::int64_t setStringUnicode(std::int64_t) { return 0; }
std::int64_t sdaiOpenModelBNUnicode(std::int64_t, const char16_t* file_name, const char16_t*) {
  const std::string name = Ascii(file_name);
  if (name.find("overflow") != std::string::npos) return Recurse(0);
  if (name.find("abort") != std::string::npos) std::abort();
  // A real write into a page that allows no access: a plain SIGSEGV, which a null pointer would
  // not be in the sanitizer build (it reports the null store itself).
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  volatile int* volatile nowhere = static_cast<int*>(page);
  *nowhere = 1;
  return 0;
}
std::int64_t CloseModel(std::int64_t) { return 0; }
std::int64_t GetSPFFHeaderItem(std::int64_t, std::int64_t, std::int64_t, std::int64_t, const char16_t**) { return 1; }
double getUnitConversionFactor(std::int64_t, const char*, const char16_t**, const char16_t**, const char16_t**) {
  return 1.0;
}
std::int64_t sdaiGetEntityExtentBN(std::int64_t, const char16_t*) { return 0; }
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
