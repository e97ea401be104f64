/*
 * Loads an IFC file through the engine in two openings: first without a schema, only to read the
 * schema identifier from the STEP header, then with the EXPRESS schema file chosen for it. Each
 * positive member of the engine's IfcProject extent is then loaded into its item tree and given
 * its typed spatial tree. Item loading calls back into RegisterItem and the load-path guard, which
 * bound nesting depth and repeat visits. The second handle stays open, so header values, Id and
 * the length unit factor are read on first use and cached in the object's optional fields.
 */
#include "model/ifc_model.h"

#include <filesystem>
#include <string_view>

#include "common/console.h"
#include "common/errors.h"
#include "common/executable_path.h"
#include "common/file_name.h"
#include "common/identifier_digest.h"
#include "model/engine_access.h"
#include "model/engine_text.h"
#include "model/ifc_engine_wrapper.h"
#include "model/ifc_item.h"
#include "model/ifc_spatial.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

// Deeper nesting than any real building has; far below what the stack of the recursive load holds.
constexpr std::size_t kMaxLoadDepth = 1000;
// An instance reached more often than this is a file built to multiply its item tree; real
// models reach an element from two or three parents at most.
constexpr std::uint32_t kMaxLoadsPerInstance = 1000;

// STEP header items in the engine's numbering (ISO 10303-21 FILE_DESCRIPTION, FILE_NAME,
// FILE_SCHEMA attributes in order).
enum HeaderItem : std::int64_t {
  kDescription = 0,
  kImplementationLevel = 1,
  kName = 2,
  kTimeStamp = 3,
  kAuthor = 4,
  kOrganization = 5,
  kPreprocessorVersion = 6,
  kOriginatingSystem = 7,
  kAuthorization = 8,
  kSchemaIdentifiers = 9,
};

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Rules are tried in order and the first match wins, so "IFC2X4" must come before plain "IFC2",
// and "IFC4X2" before "IFC4X". Examples: "IFC2X3" gives IFC2X3_TC1.exp, "IFC4X3_ADD2" misses
// IFC4x2 and hits IFC4X, giving IFC4X1.exp, and "IFC4" gives IFC4_ADD2.exp. Case matters except
// where both spellings are listed, so "ifc4" matches nothing.
std::optional<std::string> SchemaFileFor(const std::string& version) {
  if (Contains(version, "IFC2x4") || Contains(version, "IFC2X4")) return "IFC4_ADD2.exp";
  if (Contains(version, "IFC2")) return "IFC2X3_TC1.exp";
  if (Contains(version, "IFC4x2") || Contains(version, "IFC4X2")) return "IFC4.exp";
  if (Contains(version, "IFC4x") || Contains(version, "IFC4X")) return "IFC4X1.exp";
  if (Contains(version, "IFC4")) return "IFC4_ADD2.exp";
  return std::nullopt;
}

// Only a count of exactly 1 takes the singular; 0 and negatives take the plural, e.g. Counted(3,
// "statement", "statements") is "3 statements".
std::string Counted(std::int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The console line that tells that the engine left statements of the file out, so that the
// result is incomplete; none when it left nothing out.
std::optional<std::string> SkippedStatementsLine(std::int64_t model_handle) {
  std::int64_t unreadable = 0, repeated = 0, unknown = 0, first_id = 0, first_line = 0;
  const std::int64_t total =
      IfcEngineWrapper::engiGetSkippedStatements(model_handle, &unreadable, &repeated, &unknown, &first_id, &first_line);
  if (total <= 0) return std::nullopt;
  std::string kinds;
  // Kinds with a positive count are joined by commas in the fixed order unreadable, repeated,
  // unknown. For example, counts 0, 2, 1 read "2 repeating an earlier id, 1 of an entity the
  // schema lacks".
  const auto add = [&](std::int64_t count, std::string_view one, std::string_view many) {
    if (count <= 0) return;
    kinds += (kinds.empty() ? "" : ", ") + Counted(count, one, many);
  };
  add(unreadable, "unreadable", "unreadable");
  add(repeated, "repeating an earlier id", "repeating an earlier id");
  add(unknown, "of an entity the schema lacks", "of entities the schema lacks");
  const std::string first = first_id != 0 ? "#" + std::to_string(static_cast<std::uint64_t>(first_id)) + " on " : "on ";
  return "Skipped " + Counted(total, "statement", "statements") + " (" + kinds + "); the first is " + first + "line " +
         std::to_string(first_line) + ".";
}

std::int64_t OpenModel(const std::u16string& path, const std::optional<std::u16string>& schema) {
  return IfcEngineWrapper::sdaiOpenModelBNUnicode(0, path.c_str(), schema ? schema->c_str() : nullptr);
}

}  // namespace

IfcModel::IfcModel(const std::string& path) : file_path_(path) { Load(); }

IfcModel::~IfcModel() {
  // The run keeps its models to the end; closing here only frees engine memory in longer-lived
  // callers such as tests.
  if (model_handle_ > 0) IfcEngineWrapper::CloseModel(model_handle_);
}

void IfcModel::Load() {
  // Only a regular file (or a link to one) is a model: a FIFO or a device would block the
  // engine's open, a folder cannot be read. Anything else fails like a missing file.
  std::error_code error;
  // The error_code overload turns a failing status query, such as a missing path, into "not
  // regular" instead of a thrown filesystem error.
  if (!std::filesystem::is_regular_file(file_path_, error)) throw FileNotFoundError(file_path_);

  IfcEngineWrapper::setStringUnicode(1);
  const std::u16string path = EngineText::PathToUtf16(file_path_);
  model_handle_ = OpenModel(path, std::nullopt);
  if (model_handle_ <= 0) throw ApplicationError("Failed to read IFC file: " + file_path_);

  header_version_ = GetHeaderVersion(model_handle_);
  if (EngineText::IsBlank(header_version_)) throw ApplicationError("Failed to read IFC file header.");
  Console::WriteLine("IFC version: " + *header_version_);

  const std::optional<std::string> schema = GetSchemaPathForVersionString(*header_version_);
  if (EngineText::IsBlank(schema)) throw ApplicationError("Failed to determine schema for IFC file.");

  // The schemaless model is closed before reopening, so this object holds one engine model for the
  // file and the handle is replaced by the second opening's.
  IfcEngineWrapper::CloseModel(model_handle_);
  model_handle_ = OpenModel(path, EngineText::PathToUtf16(*schema));
  if (model_handle_ <= 0) throw ApplicationError("Failed to read IFC file: " + file_path_);

  // Projects load in extent member order, and a member of zero or less is skipped. Each project's
  // item tree is loaded and registered before FindSites, which reads its Children().
  const std::int64_t extent = IfcEngineWrapper::sdaiGetEntityExtentBN(model_handle_, u"IfcProject");
  const std::int64_t count = IfcEngineWrapper::sdaiGetMemberCount(extent);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t instance = EngineAccess::InstanceMember(extent, i);
    if (instance <= 0) continue;
    std::shared_ptr<IfcProject> project = IfcProject::Load(model_handle_, instance, *this);
    project->FindSites();
    projects_.push_back(std::move(project));
  }
  // The per-instance counts are cleared once all projects are in, so any later EnterLoadPath
  // counts from zero.
  loads_per_instance_ = {};
  if (const auto line = SkippedStatementsLine(model_handle_)) Console::WriteLine(*line);
}

std::optional<std::string> IfcModel::GetHeaderVersion(std::int64_t model_handle) {
  const char16_t* text = nullptr;
  // The call's status is not used; when the engine writes nothing, text stays null.
  IfcEngineWrapper::GetSPFFHeaderItem(model_handle, kSchemaIdentifiers, 0, ifcengine_api::kTypeUnicode, &text);
  return EngineText::FromUtf16(text);
}

std::optional<std::string> IfcModel::GetSchemaPathForVersionString(const std::string& version) {
  const std::optional<std::string> file = SchemaFileFor(version);
  if (!file) return std::nullopt;
  // The path is resolved next to the executable, not the working directory, then made absolute
  // with "." and ".." parts removed.
  const std::filesystem::path path = ExecutableFolder() / "ifcengine" / "schemas" / *file;
  return std::filesystem::absolute(path).lexically_normal().string();
}

std::string IfcModel::Id() {
  // The id is computed from the file name without its extension; a blank cached id is computed
  // again.
  if (EngineText::IsBlank(id_)) id_ = IdentifierDigest(FileNameWithoutExtension(file_path_));
  return *id_;
}

std::optional<std::string> IfcModel::SingleHeaderValue(std::optional<std::string>& cache, std::int64_t item) {
  return EngineAccess::LazyText(cache, [&] {
    const char16_t* text = nullptr;
    IfcEngineWrapper::GetSPFFHeaderItem(model_handle_, item, 0, ifcengine_api::kTypeUnicode, &text);
    return EngineText::FromUtf16(text);
  });
}

const Models::IFC::TextList& IfcModel::ListHeaderValue(std::optional<Models::IFC::TextList>& cache,
                                                       std::int64_t item) {
  // The empty list is cached before the loop, so an item with no sub-items is never read again.
  // Sub-items 0, 1, 2 and so on are read until the engine returns nonzero.
  if (!cache) {
    cache.emplace();
    for (std::int64_t sub_item = 0;; ++sub_item) {
      const char16_t* text = nullptr;
      if (IfcEngineWrapper::GetSPFFHeaderItem(model_handle_, item, sub_item, ifcengine_api::kTypeUnicode, &text) != 0)
        break;
      cache->push_back(EngineText::FromUtf16(text));
    }
  }
  return *cache;
}

const Models::IFC::TextList& IfcModel::Descriptions() { return ListHeaderValue(descriptions_, kDescription); }
std::optional<std::string> IfcModel::ImplementationLevel() {
  return SingleHeaderValue(implementation_level_, kImplementationLevel);
}
std::optional<std::string> IfcModel::Name() { return SingleHeaderValue(name_, kName); }
std::optional<std::string> IfcModel::TimeStamp() { return SingleHeaderValue(time_stamp_, kTimeStamp); }
const Models::IFC::TextList& IfcModel::Authors() { return ListHeaderValue(authors_, kAuthor); }
const Models::IFC::TextList& IfcModel::Organizations() { return ListHeaderValue(organizations_, kOrganization); }
std::optional<std::string> IfcModel::PreprocessorVersion() {
  return SingleHeaderValue(preprocessor_version_, kPreprocessorVersion);
}
std::optional<std::string> IfcModel::OriginatingSystem() {
  return SingleHeaderValue(originating_system_, kOriginatingSystem);
}
std::optional<std::string> IfcModel::Authorization() { return SingleHeaderValue(authorization_, kAuthorization); }
const Models::IFC::TextList& IfcModel::FileSchemas() { return ListHeaderValue(file_schemas_, kSchemaIdentifiers); }

double IfcModel::LengthUnitConversionFactorToMeters() {
  // Not `!(factor > 0)`: a factor that is not a number stays cached, as it compares false here.
  if (length_unit_factor_ <= 0.0) {
    const char16_t* ignored = nullptr;  // one cell for all three unit texts, never read
    const std::string unit_type = "LENGTHUNIT";
    // A factor of zero or less is asked for again on the next call, so an engine answer of 0 is
    // never kept.
    length_unit_factor_ =
        IfcEngineWrapper::getUnitConversionFactor(model_handle_, unit_type.c_str(), &ignored, &ignored, &ignored);
  }
  return length_unit_factor_;
}

void IfcModel::RegisterItem(const std::shared_ptr<IfcItem>& item) {
  const std::optional<std::string> key = item->ClassificationName();
  // The throw comes before registering, so the registry never holds an item under an absent key;
  // an empty name is still accepted as a key.
  if (!key) throw ApplicationError("Cannot register an IFC item whose entity has no name.");
  items_by_type_.Register(*key, item);
}

void IfcModel::EnterLoadPath(std::int64_t instance) {
  // The path size is checked before this instance is added, so a path that already holds 1000
  // instances refuses the next one.
  if (load_path_.size() >= kMaxLoadDepth) {
    throw ApplicationError("IFC file nests its items deeper than " + std::to_string(kMaxLoadDepth) + " levels.");
  }
  // The count is raised before the test, so the 1001st entry of one instance throws. A throw here
  // leaves the count raised and the path unchanged.
  if (++loads_per_instance_[instance] > kMaxLoadsPerInstance) {
    throw ApplicationError("IFC file reaches one instance more than " + std::to_string(kMaxLoadsPerInstance) +
                           " times through its relations.");
  }
  load_path_.insert(instance);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
