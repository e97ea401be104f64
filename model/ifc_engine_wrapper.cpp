/*
 * Binds the engine's exported C functions on first use through the dynamic loader and forwards
 * each typed wrapper call to them. Every public method goes through Invoke, which gets an address
 * from Resolve and counts the call. When logging is on, Invoke also records the call's integer
 * arguments. Resolve loads the shared library once via Library and caches each symbol in
 * g_bindings. A failed load is classed as a foreign image or a missing library by comparing ELF
 * headers. All of this state lives in namespace-scope globals shared by every caller; CallCount,
 * StartCallLog and TakeCallLog read and reset it.
 */
#include "model/ifc_engine_wrapper.h"

#include <dlfcn.h>
#include <elf.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/errors.h"
#include "common/executable_path.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

// Indexes both kEntryPoints and g_bindings, so the enumerators and the names must stay in the same
// order; kOperationCount sizes both arrays.
enum Operation : std::size_t {
  kSetStringUnicode,
  kSdaiOpenModelBNUnicode,
  kCloseModel,
  kGetSPFFHeaderItem,
  kGetUnitConversionFactor,
  kSdaiGetEntityExtentBN,
  kSdaiGetEntity,
  kSdaiGetInstanceType,
  kEngiGetEntityName,
  kSdaiGetAttrBN,
  kSdaiGetMemberCount,
  kEngiGetAggrElement,
  kSetFormat,
  kSetFilter,
  kCircleSegments,
  kCalculateInstance,
  kOwlGetInstance,
  kSetDefaultColor,
  kUpdateInstanceVertexBuffer,
  kUpdateInstanceIndexBuffer,
  kGetConceptualFaceCnt,
  kGetConceptualFaceEx,
  kEngiGetSkippedStatements,
  kOperationCount
};

// Symbol names passed to dlsym, also the keys that CallCount accepts.
constexpr std::array<const char*, kOperationCount> kEntryPoints = {
    "setStringUnicode",     "sdaiOpenModelBNUnicode",     "CloseModel",
    "GetSPFFHeaderItem",    "getUnitConversionFactor",    "sdaiGetEntityExtentBN",
    "sdaiGetEntity",        "sdaiGetInstanceType",        "engiGetEntityName",
    "sdaiGetAttrBN",        "sdaiGetMemberCount",         "engiGetAggrElement",
    "setFormat",            "setFilter",                  "circleSegments",
    "CalculateInstance",    "owlGetInstance",             "SetDefaultColor",
    "UpdateInstanceVertexBuffer", "UpdateInstanceIndexBuffer", "getConceptualFaceCnt",
    "getConceptualFaceEx",  "engiGetSkippedStatements"};

// A null address means not yet resolved; calls counts the Invoke calls that got past resolution.
struct Binding {
  void* address = nullptr;
  std::uint64_t calls = 0;
};

// Set only by a successful dlopen and never closed in this file.
void* g_library = nullptr;
std::array<Binding, kOperationCount> g_bindings{};
// Set by StartCallLog and cleared by TakeCallLog; while true, Invoke appends to g_call_log.
bool g_logging = false;
std::vector<IfcEngineWrapper::EngineCall> g_call_log;

// The first bytes of an ELF file that decide whether this process can load it.
struct ElfIdentity {
  unsigned char file_class = 0;
  unsigned char data = 0;
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
};

bool ReadElfIdentity(const std::filesystem::path& path, ElfIdentity& identity) {
  std::ifstream file(path, std::ios::binary);
  // The identity bytes plus the 16-bit e_type and e_machine that follow them; a shorter file fails
  // the read and counts as non-ELF.
  unsigned char header[EI_NIDENT + 4] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  // Any non-ELF file stops here, and IsForeignImage then reports it as foreign.
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return false;
  identity.file_class = header[EI_CLASS];
  identity.data = header[EI_DATA];
  // e_type and e_machine follow e_ident, in the file's own byte order.
  const bool little = header[EI_DATA] == ELFDATA2LSB;
  // E.g. bytes 3E 00 give 0x003E in a little-endian file and 0x3E00 in a big-endian one.
  const auto half = [&](std::size_t at) {
    return little ? static_cast<std::uint16_t>(header[at] | (header[at + 1] << 8))
                  : static_cast<std::uint16_t>((header[at] << 8) | header[at + 1]);
  };
  identity.type = half(EI_NIDENT);
  identity.machine = half(EI_NIDENT + 2);
  return true;
}

// True when the file exists but is no shared library that this process could load: not ELF at
// all, or ELF built for another class, byte order or processor than the running executable.
bool IsForeignImage(const std::filesystem::path& path) {
  std::error_code error;
  // A missing path is not foreign, so Library reports it as not found.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  ElfIdentity library;
  if (!ReadElfIdentity(path, library)) return true;
  ElfIdentity self;
  // Without the running executable's own header there is nothing to compare, so the failure is not
  // blamed on the image.
  if (!ReadElfIdentity("/proc/self/exe", self)) return false;
  // A type other than ET_DYN also counts as foreign, even for a matching machine.
  return library.file_class != self.file_class || library.data != self.data || library.machine != self.machine ||
         library.type != ET_DYN;
}

void* Library() {
  // Loads once; later calls reuse the handle.
  if (g_library != nullptr) return g_library;
  const std::filesystem::path path = ExecutableFolder() / IfcEngineWrapper::kModule;
  // Clears any earlier error, so the dlerror read after a failure describes this dlopen.
  dlerror();
  // RTLD_NOW binds every symbol at load time, so an unresolved dependency fails here rather than
  // at a later call; RTLD_LOCAL keeps the engine's symbols out of the global lookup scope.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    const std::string message = fmt::format("Unable to load DLL '{}' or one of its dependencies: {}",
                                            IfcEngineWrapper::kModule, reason != nullptr ? reason : "unknown reason");
    // dlopen fails alike for missing and incompatible files, so the ELF check chooses the
    // exception type.
    if (IsForeignImage(path)) throw BadImageFormatError(message);
    throw DllNotFoundError(message);
  }
  // Stored only on success, so a failed load is tried again on the next call.
  g_library = handle;
  return g_library;
}

void* Resolve(Operation operation) {
  Binding& binding = g_bindings[operation];
  // First use binds the operation; a throw leaves the slot null, so the next call tries again.
  if (binding.address == nullptr) {
    void* library = Library();
    dlerror();
    void* address = dlsym(library, kEntryPoints[operation]);
    if (address == nullptr) {
      throw EntryPointNotFoundError(fmt::format("Unable to find an entry point named '{}' in native library '{}'.",
                                                kEntryPoints[operation], IfcEngineWrapper::kModule));
    }
    binding.address = address;
  }
  return binding.address;
}

// Binds on the first call and forwards; Fn is the entry point's declared function type.
template <typename Fn, typename... Args>
decltype(auto) Invoke(Operation operation, Args... args) {
  auto* function = reinterpret_cast<Fn*>(Resolve(operation));
  // Counted after Resolve, so a call that throws EntryPointNotFoundError or a load error is not
  // counted.
  ++g_bindings[operation].calls;
  if (g_logging) {
    IfcEngineWrapper::EngineCall call{kEntryPoints[operation], {}};
    const auto keep_integer = [&call](auto value) {
      // Only integral arguments are kept; e.g. sdaiGetAttrBN(5, name, 7, out) logs {5, 7}.
      if constexpr (std::is_integral_v<decltype(value)>) call.integers.push_back(static_cast<std::int64_t>(value));
    };
    (keep_integer(args), ...);
    // Recorded before the engine runs.
    g_call_log.push_back(std::move(call));
  }
  return function(args...);
}

}  // namespace

// Each method below forwards its arguments unchanged, in order, to the entry point it names, so
// counts and logs appear under that name.
std::int64_t IfcEngineWrapper::setStringUnicode(std::int64_t flag) {
  return Invoke<decltype(::setStringUnicode)>(kSetStringUnicode, flag);
}

std::int64_t IfcEngineWrapper::sdaiOpenModelBNUnicode(std::int64_t repository, const char16_t* file_name,
                                                      const char16_t* schema_name) {
  return Invoke<decltype(::sdaiOpenModelBNUnicode)>(kSdaiOpenModelBNUnicode, repository, file_name, schema_name);
}

std::int64_t IfcEngineWrapper::CloseModel(std::int64_t model) {
  return Invoke<decltype(::CloseModel)>(kCloseModel, model);
}

std::int64_t IfcEngineWrapper::GetSPFFHeaderItem(std::int64_t model, std::int64_t item, std::int64_t sub_item,
                                                 std::int64_t value_type, const char16_t** value) {
  return Invoke<decltype(::GetSPFFHeaderItem)>(kGetSPFFHeaderItem, model, item, sub_item, value_type, value);
}

double IfcEngineWrapper::getUnitConversionFactor(std::int64_t model, const char* unit_type,
                                                 const char16_t** unit_prefix, const char16_t** unit_name,
                                                 const char16_t** si_unit_name) {
  return Invoke<decltype(::getUnitConversionFactor)>(kGetUnitConversionFactor, model, unit_type, unit_prefix,
                                                     unit_name, si_unit_name);
}

std::int64_t IfcEngineWrapper::engiGetSkippedStatements(std::int64_t model, std::int64_t* unreadable,
                                                        std::int64_t* repeated, std::int64_t* unknown_entity,
                                                        std::int64_t* first_id, std::int64_t* first_line) {
  return Invoke<decltype(::engiGetSkippedStatements)>(kEngiGetSkippedStatements, model, unreadable, repeated,
                                                      unknown_entity, first_id, first_line);
}

std::int64_t IfcEngineWrapper::sdaiGetEntityExtentBN(std::int64_t model, const char16_t* entity_name) {
  return Invoke<decltype(::sdaiGetEntityExtentBN)>(kSdaiGetEntityExtentBN, model, entity_name);
}

std::int64_t IfcEngineWrapper::sdaiGetEntity(std::int64_t model, const char16_t* entity_name) {
  return Invoke<decltype(::sdaiGetEntity)>(kSdaiGetEntity, model, entity_name);
}

std::int64_t IfcEngineWrapper::sdaiGetInstanceType(std::int64_t instance) {
  return Invoke<decltype(::sdaiGetInstanceType)>(kSdaiGetInstanceType, instance);
}

void IfcEngineWrapper::engiGetEntityName(std::int64_t entity, std::int64_t value_type, const char16_t** name) {
  Invoke<decltype(::engiGetEntityName)>(kEngiGetEntityName, entity, value_type, name);
}

std::int64_t IfcEngineWrapper::sdaiGetAttrBN(std::int64_t instance, const char16_t* attribute_name,
                                             std::int64_t value_type, void* value) {
  return Invoke<decltype(::sdaiGetAttrBN)>(kSdaiGetAttrBN, instance, attribute_name, value_type, value);
}

std::int64_t IfcEngineWrapper::sdaiGetMemberCount(std::int64_t aggregate) {
  return Invoke<decltype(::sdaiGetMemberCount)>(kSdaiGetMemberCount, aggregate);
}

std::int64_t IfcEngineWrapper::engiGetAggrElement(std::int64_t aggregate, std::int64_t index, std::int64_t value_type,
                                                  void* value) {
  return Invoke<decltype(::engiGetAggrElement)>(kEngiGetAggrElement, aggregate, index, value_type, value);
}

void IfcEngineWrapper::setFormat(std::int64_t model, std::int64_t setting, std::int64_t mask) {
  Invoke<decltype(::setFormat)>(kSetFormat, model, setting, mask);
}

void IfcEngineWrapper::setFilter(std::int64_t model, std::int64_t setting, std::int64_t mask) {
  Invoke<decltype(::setFilter)>(kSetFilter, model, setting, mask);
}

void IfcEngineWrapper::circleSegments(std::int64_t circles, std::int64_t small_circles) {
  Invoke<decltype(::circleSegments)>(kCircleSegments, circles, small_circles);
}

std::int64_t IfcEngineWrapper::CalculateInstance(std::int64_t instance, std::int64_t* vertex_count,
                                                 std::int64_t* index_count, std::int64_t* transformation_count) {
  return Invoke<decltype(::CalculateInstance)>(kCalculateInstance, instance, vertex_count, index_count,
                                               transformation_count);
}

void IfcEngineWrapper::owlGetInstance(std::int64_t model, std::int64_t instance, std::int64_t* geometry_instance) {
  Invoke<decltype(::owlGetInstance)>(kOwlGetInstance, model, instance, geometry_instance);
}

void IfcEngineWrapper::SetDefaultColor(std::int64_t model, std::uint32_t ambient, std::uint32_t diffuse,
                                       std::uint32_t emissive, std::uint32_t specular) {
  Invoke<decltype(::SetDefaultColor)>(kSetDefaultColor, model, ambient, diffuse, emissive, specular);
}

std::int64_t IfcEngineWrapper::UpdateInstanceVertexBuffer(std::int64_t geometry_instance, double* vertex_buffer) {
  return Invoke<decltype(::UpdateInstanceVertexBuffer)>(kUpdateInstanceVertexBuffer, geometry_instance,
                                                        vertex_buffer);
}

std::int64_t IfcEngineWrapper::UpdateInstanceIndexBuffer(std::int64_t geometry_instance, std::int32_t* index_buffer) {
  return Invoke<decltype(::UpdateInstanceIndexBuffer)>(kUpdateInstanceIndexBuffer, geometry_instance, index_buffer);
}

std::int64_t IfcEngineWrapper::getConceptualFaceCnt(std::int64_t instance) {
  return Invoke<decltype(::getConceptualFaceCnt)>(kGetConceptualFaceCnt, instance);
}

std::int64_t IfcEngineWrapper::getConceptualFaceEx(
    std::int64_t instance, std::int64_t index, std::int64_t* start_index_triangles, std::int64_t* no_indices_triangles,
    std::int64_t* start_index_lines, std::int64_t* no_indices_lines, std::int64_t* start_index_points,
    std::int64_t* no_indices_points, std::int64_t* start_index_face_polygons, std::int64_t* no_indices_face_polygons,
    std::int64_t* start_index_conceptual_face_polygons, std::int64_t* no_indices_conceptual_face_polygons) {
  return Invoke<decltype(::getConceptualFaceEx)>(
      kGetConceptualFaceEx, instance, index, start_index_triangles, no_indices_triangles, start_index_lines,
      no_indices_lines, start_index_points, no_indices_points, start_index_face_polygons, no_indices_face_polygons,
      start_index_conceptual_face_polygons, no_indices_conceptual_face_polygons);
}

std::uint64_t IfcEngineWrapper::CallCount(std::string_view entry_point) {
  // Linear scan of the names; an unknown name reads 0, the same as an operation never called.
  for (std::size_t i = 0; i < kOperationCount; ++i) {
    if (entry_point == kEntryPoints[i]) return g_bindings[i].calls;
  }
  return 0;
}

void IfcEngineWrapper::StartCallLog() {
  // Clearing first means the log holds only calls made after this start.
  g_call_log.clear();
  g_logging = true;
}

std::vector<IfcEngineWrapper::EngineCall> IfcEngineWrapper::TakeCallLog() {
  // Stops logging and hands the log over, leaving it empty; a second take without a new start
  // returns an empty list.
  g_logging = false;
  return std::exchange(g_call_log, {});
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
