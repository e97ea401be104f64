// The model, its item tree, the typed spatial tree and the properties, loaded by our engine from
// small fixtures written for each rule (tests/fixtures/model) and from the real models of the
// shared corpus. Engine calls are counted at the bindings to see what the lazy getters ask.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/executable_path.h"
#include "common/identifier_digest.h"
#include "tests/support/geometry_lists.h"
#include "model/ifc_engine_wrapper.h"
#include "model/ifc_item.h"
#include "model/ifc_model.h"
#include "model/ifc_property.h"
#include "model/ifc_spatial.h"

namespace fs = std::filesystem;
namespace ifc = Tolvar::Vexl::IFC;
using namespace Tolvar::Vexl::IFC::Implementations::IFC;
using Tolvar::Vexl::IFC::Models::IFC::IIfcItem;
using ::testing::ElementsAre;
using ifc2vexl_test::CornerColourIndicesOf;
using ifc2vexl_test::FacesOf;
using ::testing::HasSubstr;

namespace {

// Joins a fixture name to the MODEL_FIXTURES folder with '/'.
std::string Fixture(const std::string& name) { return std::string(MODEL_FIXTURES) + "/" + name; }

// The wrapper's running count of calls to one entry point. Tests read it before and after a getter
// to see whether the getter went to the engine or was served from its cache.
std::uint64_t Calls(const char* entry_point) { return IfcEngineWrapper::CallCount(entry_point); }


// Loads a fixture and returns the model together with what the load printed.
struct Loaded {
  std::shared_ptr<IfcModel> model;
  std::string output;
};
// Stdout is captured around the model's construction so the version line and any skip summary can
// be compared. Capture has to end on every path, so a throwing load ends it before rethrowing.
Loaded LoadFixture(const std::string& name) {
  ::testing::internal::CaptureStdout();
  std::shared_ptr<IfcModel> model;
  try {
    model = std::make_shared<IfcModel>(Fixture(name));
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  return {model, ::testing::internal::GetCapturedStdout()};
}

// The message of the ApplicationError that loading the file raises, or "(loaded)"; what the
// load printed goes to `printed`.
std::string LoadFailure(const std::string& path, std::string* printed = nullptr) {
  ::testing::internal::CaptureStdout();
  // Stays in place when the constructor does not throw, so a file that loads shows up as this text
  // in a comparison.
  std::string result = "(loaded)";
  try {
    // The model is built and destroyed inside the try; only the message of an ApplicationError is
    // taken.
    IfcModel model(path);
  } catch (const ifc::ApplicationError& error) {
    result = error.what();
  }
  // Capture ends after the try, in both the loaded and the failed case.
  const std::string output = ::testing::internal::GetCapturedStdout();
  if (printed != nullptr) *printed = output;
  return result;
}

std::vector<std::string> RegistryKeys(const IfcModel& model) {
  std::vector<std::string> keys;
  // Keys come in the order ItemsByType iterates them. The tests below expect this to be the order
  // of first registration.
  for (const auto& [key, items] : model.ItemsByType()) keys.push_back(key);
  return keys;
}

std::vector<std::string> Names(const std::vector<std::shared_ptr<IfcItem>>& items) {
  std::vector<std::string> names;
  // An absent name becomes "(absent)", so absent and blank names stay apart in ElementsAre lists.
  for (const auto& item : items) names.push_back(item->Name().value_or("(absent)"));
  return names;
}

template <typename List>
std::vector<std::string> NamesOf(const List& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item->Name().value_or("(absent)"));
  return names;
}

std::shared_ptr<IfcItem> Only(const IfcModel& model, const std::string& key) {
  // Returns null when the key is missing, when it holds more than one item, or when the item is
  // not an IfcItem.
  const auto* items = model.ItemsByType().Find(key);
  if (items == nullptr || items->size() != 1) return nullptr;
  return std::dynamic_pointer_cast<IfcItem>(items->front());
}

IfcItem* FindByName(const IfcModel& model, const std::string& key, const std::string& name) {
  const auto* items = model.ItemsByType().Find(key);
  if (items == nullptr) return nullptr;
  for (const auto& item : *items) {
    // Name() is optional, and an absent name never equals the wanted text. The first match in
    // registry order wins.
    if (item->Name() == name) return dynamic_cast<IfcItem*>(item.get());
  }
  return nullptr;
}

TEST(SchemaChoice, HeaderSchemaIdentifierPicksTheSchemaFile) {
  const fs::path schemas = ifc::ExecutableFolder() / "ifcengine" / "schemas";
  struct Case {
    const char* header;
    const char* file;  // null: no schema
  };
  const Case cases[] = {
      {"IFC2X3", "IFC2X3_TC1.exp"},       {"IFC2X2_FINAL", "IFC2X3_TC1.exp"}, {"IFC2X4", "IFC4_ADD2.exp"},
      {"IFC2x4", "IFC4_ADD2.exp"},        {"IFC4", "IFC4_ADD2.exp"},          {"IFC4X1", "IFC4X1.exp"},
      {"IFC4X2", "IFC4.exp"},             {"IFC4x2", "IFC4.exp"},             {"IFC4X3_ADD2", "IFC4X1.exp"},
      {"IFC2X_FINAL", "IFC2X3_TC1.exp"},  {"ifc4", nullptr},                  {"", nullptr},
  };
  // Lowercase "ifc4" and the empty text find no schema, while mixed-case "IFC2x4" and "IFC4x2" do.
  // A found path must be absolute, in normal form, under the executable's ifcengine/schemas
  // folder, and must exist.
  for (const Case& c : cases) {
    const auto path = IfcModel::GetSchemaPathForVersionString(c.header);
    if (c.file == nullptr) {
      EXPECT_EQ(path, std::nullopt) << c.header;
      continue;
    }
    ASSERT_TRUE(path.has_value()) << c.header;
    EXPECT_EQ(*path, (schemas / c.file).lexically_normal().string()) << c.header;
    EXPECT_TRUE(fs::path(*path).is_absolute()) << c.header;
    EXPECT_TRUE(fs::exists(*path)) << c.header;
  }
}

TEST(IfcModelLoad, ErrorsOfTheFileAndItsHeader) {
  const std::string missing = Fixture("does_not_exist.ifc");
  try {
    IfcModel model(missing);
    FAIL() << "loaded a missing file";
  } catch (const ifc::FileNotFoundError& error) {
    // The message of the FileNotFoundError is exactly the path, nothing more.
    EXPECT_EQ(error.what(), missing);
  }

  // Only a regular file is a model: a folder or a FIFO fails like a missing file (a FIFO would
  // block the engine's open for ever).
  const fs::path scratch = fs::temp_directory_path() / ("ifc2vexl_not_files_" + std::to_string(::getpid()));
  // The folder is named like a model file, so only its kind, not its name, sets it apart.
  fs::create_directories(scratch / "folder.ifc");
  ASSERT_EQ(::mkfifo((scratch / "fifo.ifc").c_str(), 0600), 0);
  // A symbolic link to /dev/zero, a character device, is no regular file either.
  fs::create_symlink("/dev/zero", scratch / "device.ifc");
  for (const char* name : {"folder.ifc", "fifo.ifc", "device.ifc"}) {
    const std::string path = (scratch / name).string();
    try {
      IfcModel model(path);
      ADD_FAILURE() << "loaded " << name;
    } catch (const ifc::FileNotFoundError& error) {
      EXPECT_EQ(error.what(), path);
    }
  }
  fs::remove_all(scratch);

  const fs::path not_ifc = fs::temp_directory_path() / ("ifc2vexl_not_ifc_" + std::to_string(::getpid()) + ".ifc");
  { std::ofstream(not_ifc) << "This is plain text, not a STEP file.\n"; }
  // A file with the right extension but no STEP content fails at reading, with its path in the
  // message.
  EXPECT_EQ(LoadFailure(not_ifc.string()), "Failed to read IFC file: " + not_ifc.string());
  fs::remove(not_ifc);

  struct Case {
    const char* fixture;
    const char* message;
    const char* printed;
  };
  const Case cases[] = {
      {"no_schema.ifc", "Failed to read IFC file header.", ""},
      // An eighth parameter of FILE_NAME is no schema identifier.
      {"header_spill.ifc", "Failed to read IFC file header.", ""},
      {"lowercase_schema.ifc", "Failed to determine schema for IFC file.", "IFC version: ifc4\n"},
  };
  // Only the lowercase schema gets as far as printing the version line before it fails. The other
  // two fail while reading the header and print nothing.
  for (const Case& c : cases) {
    std::string printed;
    EXPECT_EQ(LoadFailure(Fixture(c.fixture), &printed), c.message) << c.fixture;
    EXPECT_EQ(printed, c.printed) << c.fixture;
  }
}

TEST(IfcModelLoad, StatementsLeftOutAreToldInOneLineAndTheRestLoads) {
  const Loaded loaded = LoadFixture("skipped_statements.ifc");
  EXPECT_EQ(loaded.output,
            "IFC version: IFC4\n"
            "Skipped 3 statements (1 unreadable, 1 repeating an earlier id, 1 of an entity the schema lacks); "
            "the first is #100 on line 14.\n");
  // The project read without its '=', the site under it, the wall whose name was too deep.
  EXPECT_THAT(RegistryKeys(*loaded.model), ElementsAre("IfcWall", "IfcSite", "IfcProject"));
  // The wall is still loaded even though its name was skipped for nesting too deep: its GlobalId
  // reads back and its Name is absent.
  const auto wall = Only(*loaded.model, "IfcWall");
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->GlobalId(), "0WallGlobalId000000001");
  EXPECT_EQ(wall->Name(), std::nullopt);
  EXPECT_EQ(Only(*loaded.model, "IfcSite")->Name(), "Site");

  // A clean file prints no such line.
  EXPECT_EQ(LoadFixture("registry_order.ifc").output, "IFC version: IFC4\n");
}

// The model id is the digest of the file name without its last extension, the same text that
// the data file gives as FileName; a leading dot is an extension dot too.
TEST(IfcModelLoad, IdIsTheDigestOfTheNameWithoutItsLastExtension) {
  struct Case {
    const char* path;  // below a scratch folder
    const char* name;  // without its last extension
  };
  const Case cases[] = {
      {"a.ifc", "a"},
      {"a.b.ifc", "a.b"},                           // only the last extension goes
      {"dir/.ifc", ""},                              // a name that is only an extension
      {"..ifc", "."},                                // a dot left before the extension
      {"\xE6\xA8\xA1\xE5\x9E\x8B.ifc", "\xE6\xA8\xA1\xE5\x9E\x8B"},  // UTF-8 beyond ASCII
      {"caf\xE9.ifc", "caf\xE9"},                   // Latin-1, not UTF-8: the bytes as they are
  };
  // The process id in the folder name keeps concurrent runs apart. Copies overwrite whatever an
  // earlier run left.
  const fs::path scratch = fs::temp_directory_path() / ("ifc2vexl_model_ids_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    const fs::path path = scratch / c.path;
    // Needed for "dir/.ifc", whose file lies one folder down.
    fs::create_directories(path.parent_path());
    fs::copy_file(Fixture("no_project.ifc"), path, fs::copy_options::overwrite_existing);
    ::testing::internal::CaptureStdout();
    // The version line is captured and dropped; only the path and the id are compared.
    IfcModel model(path.string());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.FilePath(), path.string());
    // The digest covers the name alone, without its folders: "dir/.ifc" hashes the empty text.
    EXPECT_EQ(model.Id(), ifc::IdentifierDigest(c.name)) << c.path;
  }
  fs::remove_all(scratch);
}

TEST(IfcModelLoad, FileWithoutProjectLoadsEmpty) {
  const Loaded loaded = LoadFixture("no_project.ifc");
  // A file without IfcProject loads without error but gives no projects and a registry with no
  // keys.
  EXPECT_TRUE(loaded.model->Projects().empty());
  EXPECT_EQ(loaded.model->ItemsByType().KeyCount(), 0u);
}

TEST(IfcModelLoad, RegistryFollowsPostOrderOfTheTree) {
  const Loaded loaded = LoadFixture("registry_order.ifc");
  EXPECT_EQ(loaded.output, "IFC version: IFC4\n");
  IfcModel& model = *loaded.model;
  // Post-order: an item is registered after its children, so wall and door come before their
  // storey and the project comes last. That makes seven items under seven keys.
  EXPECT_THAT(RegistryKeys(model), ElementsAre("IfcWall", "IfcDoor", "IfcSpace", "IfcBuildingStorey", "IfcBuilding",
                                               "IfcSite", "IfcProject"));
  EXPECT_EQ(model.ItemsByType().ItemCount(), 7u);
  ASSERT_EQ(model.Projects().size(), 1u);
  // The project is a root and has no parent.
  EXPECT_EQ(model.Projects()[0]->Parent(), nullptr);
  const auto storey = Only(model, "IfcBuildingStorey");
  ASSERT_NE(storey, nullptr);
  // Three blanks remain a name of their own, and the absent name shows as "(absent)". The two
  // contained elements come before the aggregated space.
  EXPECT_THAT(Names(storey->Children()), ElementsAre("   ", "(absent)", "Room 1"));  // containment first
  EXPECT_EQ(storey->Children()[0]->Parent(), storey.get());
  // A child points back to its parent and to the model that loaded it.
  EXPECT_EQ(&storey->Children()[0]->Model(), &model);
}

TEST(IfcModelLoad, HeaderValuesIdAndLengthUnit) {
  const Loaded loaded = LoadFixture("registry_order.ifc");
  IfcModel& model = *loaded.model;
  EXPECT_EQ(model.HeaderVersion(), "IFC4");
  EXPECT_THAT(model.Descriptions(), ElementsAre("ViewDefinition [CoordinationView]", "Second description"));
  EXPECT_EQ(model.ImplementationLevel(), "2;1");
  EXPECT_EQ(model.Name(), "registry_order.ifc");
  EXPECT_EQ(model.TimeStamp(), "2026-12-15T03:00:00");
  EXPECT_THAT(model.Authors(), ElementsAre("Author A", "Author B"));
  EXPECT_THAT(model.Organizations(), ElementsAre("Tolvar"));
  EXPECT_EQ(model.PreprocessorVersion(), "hand written");
  EXPECT_EQ(model.OriginatingSystem(), "ifc2vexl fixtures");
  EXPECT_EQ(model.Authorization(), "none");
  EXPECT_THAT(model.FileSchemas(), ElementsAre("IFC4"));
  EXPECT_EQ(model.Id(), ifc::IdentifierDigest("registry_order"));
  EXPECT_DOUBLE_EQ(model.LengthUnitConversionFactorToMeters(), 0.001);

  // Set values and lists are asked once.
  const auto header_calls = Calls("GetSPFFHeaderItem");
  const auto unit_calls = Calls("getUnitConversionFactor");
  model.Authors();
  model.Name();
  model.FileSchemas();
  model.LengthUnitConversionFactorToMeters();
  EXPECT_EQ(Calls("GetSPFFHeaderItem"), header_calls);
  EXPECT_EQ(Calls("getUnitConversionFactor"), unit_calls);
}

TEST(IfcModelLoad, BlankHeaderValueIsAskedAgainAndEmptyListOnce) {
  const Loaded loaded = LoadFixture("deduplication.ifc");  // FILE_NAME with empty texts
  IfcModel& model = *loaded.model;
  EXPECT_EQ(model.PreprocessorVersion(), "");
  auto before = Calls("GetSPFFHeaderItem");
  EXPECT_EQ(model.PreprocessorVersion(), "");
  // A blank text is not kept, so the second call reaches the engine again.
  EXPECT_EQ(Calls("GetSPFFHeaderItem"), before + 1);
  EXPECT_THAT(model.Authors(), ElementsAre(""));
  before = Calls("GetSPFFHeaderItem");
  model.Authors();
  // A list holding one empty text is still kept after its first ask.
  EXPECT_EQ(Calls("GetSPFFHeaderItem"), before);
}

TEST(IfcItemText, LazyGettersAskAgainOnlyWhileBlank) {
  const Loaded loaded = LoadFixture("registry_order.ifc");
  IfcModel& model = *loaded.model;
  struct Case {
    const char* entity;
    std::optional<std::string> name;
    bool asked_again;
  };
  const Case cases[] = {
      {"IfcWall", "   ", true},          // three blanks: asked on every call
      {"IfcDoor", std::nullopt, true},   // unset
      {"IfcSpace", "Room 1", false},     // set: asked once
  };
  for (const Case& c : cases) {
    const auto item = Only(model, c.entity);
    ASSERT_NE(item, nullptr) << c.entity;
    // Each first call asks once. The second call asks again only for a blank or absent name.
    const auto first = Calls("sdaiGetAttrBN");
    EXPECT_EQ(item->Name(), c.name) << c.entity;
    EXPECT_EQ(Calls("sdaiGetAttrBN"), first + 1) << c.entity;
    EXPECT_EQ(item->Name(), c.name) << c.entity;
    EXPECT_EQ(Calls("sdaiGetAttrBN"), first + (c.asked_again ? 2 : 1)) << c.entity;
  }
  const auto space = Only(model, "IfcSpace");
  EXPECT_EQ(space->LongName(), "Living room");
  EXPECT_EQ(space->GlobalId(), "0SpaceGlobalId00000001");
  // The entity name was fetched for registration and is served from the cache.
  const auto entity_calls = Calls("engiGetEntityName");
  EXPECT_EQ(space->ClassificationName(), "IfcSpace");
  EXPECT_EQ(Calls("engiGetEntityName"), entity_calls);
}

TEST(IfcItemTree, ChildReachedTwiceUnderOneParentLoadsOnceAndUnderTwoParentsTwice) {
  const Loaded loaded = LoadFixture("deduplication.ifc");
  IfcModel& model = *loaded.model;
  // The storeys are found by name because both sit under one key.
  IfcItem* storey1 = FindByName(model, "IfcBuildingStorey", "Storey 1");
  IfcItem* storey2 = FindByName(model, "IfcBuildingStorey", "Storey 2");
  ASSERT_NE(storey1, nullptr);
  ASSERT_NE(storey2, nullptr);
  // Wall B listed twice and wall A also aggregated: each once, among the containment children.
  EXPECT_THAT(Names(storey1->Children()), ElementsAre("Wall A", "Wall B", "Wall C"));
  // VisitedChildren holds the same three, each once.
  EXPECT_EQ(storey1->VisitedChildren().size(), 3u);
  // Wall C is also aggregated into the assembly of storey 2: a second item with its own plate.
  ASSERT_EQ(storey2->Children().size(), 1u);
  const auto& assembly = storey2->Children()[0];
  ASSERT_EQ(assembly->Children().size(), 1u);
  const auto& second_c = assembly->Children()[0];
  const auto& first_c = storey1->Children()[2];
  EXPECT_NE(first_c.get(), second_c.get());
  // Two distinct item objects for one engine instance, with the same GlobalId.
  EXPECT_EQ(first_c->InstanceHandle(), second_c->InstanceHandle());
  EXPECT_EQ(first_c->GlobalId(), second_c->GlobalId());
  EXPECT_THAT(Names(first_c->Children()), ElementsAre("Plate of wall C"));
  EXPECT_THAT(Names(second_c->Children()), ElementsAre("Plate of wall C"));
  // Each copy of wall C loads its own plate, so wall C and the plate are each registered twice.
  EXPECT_NE(first_c->Children()[0].get(), second_c->Children()[0].get());
  EXPECT_THAT(NamesOf(*model.ItemsByType().Find("IfcWall")), ElementsAre("Wall A", "Wall B", "Wall C", "Wall C"));
  EXPECT_EQ(model.ItemsByType().Find("IfcPlate")->size(), 2u);
}

TEST(IfcItemTree, InstanceThatIsItsOwnDescendantIsNotLoadedUnderItself) {
  const Loaded loaded = LoadFixture("cycle.ifc");
  IfcModel& model = *loaded.model;
  EXPECT_THAT(RegistryKeys(model), ElementsAre("IfcWall", "IfcSpace", "IfcBuildingStorey", "IfcBuilding", "IfcSite",
                                               "IfcProject"));
  // The wall that aggregates itself and the space that contains its own storey are each registered
  // once, without following the relation back.
  EXPECT_EQ(model.ItemsByType().ItemCount(), 6u);
  const auto building = Only(model, "IfcBuilding");
  ASSERT_NE(building, nullptr);
  EXPECT_THAT(Names(building->Children()), ElementsAre("Storey"));  // the site above it is skipped
  EXPECT_TRUE(Only(model, "IfcWall")->Children().empty());           // aggregates itself
  EXPECT_TRUE(Only(model, "IfcSpace")->Children().empty());          // contains its own storey
}

// An IFC4 file in the temporary folder with a project #1 and the data lines written by the
// caller to `data`; removed with the object.
class GeneratedFile {
 public:
  // The name and the process id keep generated files of different tests and runs apart.
  explicit GeneratedFile(const std::string& name)
      : path_(fs::temp_directory_path() / ("ifc2vexl_" + name + "_" + std::to_string(::getpid()) + ".ifc")) {}
  // Removes the file when the object goes, including when a fatal assertion leaves the test early.
  ~GeneratedFile() { fs::remove(path_); }
  // Callers write data lines here before Write. #1 is taken by the project, so written ids start
  // above it.
  std::ostringstream data;

  // Writes the header, the project and the data text at once and returns the path. A later Write
  // rewrites the file with the data as it stands then.
  std::string Write() {
    std::ofstream(path_) << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                            "FILE_NAME('generated.ifc','',(''),(''),'','','');\nFILE_SCHEMA(('IFC4'));\nENDSEC;\n"
                            "DATA;\n#1=IFCPROJECT('0ProjectGlobalId000001',$,'Project',$,$,$,$,$,$);\n"
                         << data.str() << "ENDSEC;\nEND-ISO-10303-21;\n";
    return path_.string();
  }

 private:
  fs::path path_;
};

void WriteProxy(std::ostream& out, int id) {
  // The GlobalId is the id padded with zeros to 22 characters. setfill stays on the stream, but
  // each padded field sets its own width.
  out << "#" << id << "=IFCBUILDINGELEMENTPROXY('" << std::setw(22) << std::setfill('0') << id
      << "',$,'Proxy',$,$,$,$,$,$);\n";
}

void WriteAggregation(std::ostream& out, int id, int whole, const std::vector<int>& parts) {
  // 'R' plus the id padded to 21 characters makes 22 again. For example, id 3 with whole 1 and
  // parts {2} relates #1 to #2.
  out << "#" << id << "=IFCRELAGGREGATES('R" << std::setw(21) << std::setfill('0') << id << "',$,$,$,#" << whole
      << ",(";
  for (std::size_t i = 0; i < parts.size(); ++i) out << (i == 0 ? "#" : ",#") << parts[i];
  out << "));\n";
}

// A project aggregating a chain of `depth` proxies, each aggregating the next.
std::string WriteChain(GeneratedFile& file, int depth) {
  // Proxy i has id 2i and its relation 2i + 1. The first proxy hangs from project #1, and each
  // later one from proxy 2i - 2. Depth 500 gives 500 proxies plus the project.
  for (int i = 1; i <= depth; ++i) {
    WriteProxy(file.data, 2 * i);
    WriteAggregation(file.data, 2 * i + 1, i == 1 ? 1 : 2 * i - 2, {2 * i});
  }
  return file.Write();
}

// A project aggregating two proxies; at every level both proxies aggregate both proxies of the
// next level, so the last level is reached through 2^levels paths.
std::string WriteDiamonds(GeneratedFile& file, int levels) {
  for (int level = 1; level <= levels; ++level) {
    // Level L uses ids 10L + 1 and 10L + 2 for its proxies and 10L + 4 and 10L + 5 for relations,
    // so levels never share ids. Each proxy of the previous level, first - 10 and first - 9,
    // aggregates both new ones.
    const int first = 10 * level + 1;
    WriteProxy(file.data, first);
    WriteProxy(file.data, first + 1);
    if (level == 1) {
      WriteAggregation(file.data, first + 4, 1, {first, first + 1});
    } else {
      WriteAggregation(file.data, first + 4, first - 10, {first, first + 1});
      WriteAggregation(file.data, first + 5, first - 9, {first, first + 1});
    }
  }
  return file.Write();
}

TEST(IfcItemTree, DeepNestingLoadsUpToALimitAndFailsClearlyBeyond) {
  GeneratedFile deep("chain_500");
  const std::string path = WriteChain(deep, 500);
  ::testing::internal::CaptureStdout();
  const IfcModel model(path);
  ::testing::internal::GetCapturedStdout();
  // 500 levels load in full: 500 proxies and the project.
  EXPECT_EQ(model.ItemsByType().ItemCount(), 501u);

  GeneratedFile too_deep("chain_5000");
  // 5000 levels pass the 1000-level limit, and the load fails with this message.
  EXPECT_EQ(LoadFailure(WriteChain(too_deep, 5000)), "IFC file nests its items deeper than 1000 levels.");
}

TEST(IfcItemTree, ElementsReachedThroughMultiplyingPathsAreLoadedEachTimeUpToALimit) {
  GeneratedFile few("diamonds_3");
  const std::string path = WriteDiamonds(few, 3);
  ::testing::internal::CaptureStdout();
  const IfcModel model(path);
  ::testing::internal::GetCapturedStdout();
  // Level L is reached through 2^L paths, and each path loads its own copy: 2 + 4 + 8.
  EXPECT_EQ(model.ItemsByType().Find("IfcBuildingElementProxy")->size(), 2u + 4u + 8u);

  GeneratedFile many("diamonds_40");  // 2^40 paths to the last level
  // With 40 levels the load fails with this message instead of building one copy per path.
  EXPECT_EQ(LoadFailure(WriteDiamonds(many, 40)),
            "IFC file reaches one instance more than 1000 times through its relations.");
}

TEST(IfcItemTree, ProductOfAnEntityTheSchemaLacksKeepsItsPlaceUnderItsKeyword) {
  // IfcRoad is an IFC4X3 entity that the IFC4X1 schema lacks; it has the product layout, so it
  // stays in the tree (with the wall it contains) under its keyword as written.
  const Loaded loaded = LoadFixture("newer_entity.ifc");
  EXPECT_EQ(loaded.output,
            "IFC version: IFC4X3_ADD2\n"
            "Skipped 1 statement (1 of an entity the schema lacks); the first is #6 on line 15.\n");
  // The key is the keyword as the file writes it, in capitals, beside the schema-named keys of
  // known entities.
  EXPECT_THAT(RegistryKeys(*loaded.model), ElementsAre("IfcWall", "IfcSlab", "IFCROAD", "IfcSite", "IfcProject"));
  const auto road = Only(*loaded.model, "IFCROAD");
  ASSERT_NE(road, nullptr);
  EXPECT_EQ(road->Name(), "Road");
  EXPECT_EQ(road->GlobalId(), "0RoadGlobalId000000001");
  ASSERT_EQ(road->Children().size(), 1u);
  EXPECT_EQ(road->Children()[0]->ClassificationName(), "IfcSlab");
  // An instance of an unknown entity without the product layout is left out and counted.
  EXPECT_EQ(loaded.model->SkippedUnknownInstances(), 1u);
}

TEST(Properties, QuantityOfAnEntityTheSchemaLacksReportsItsNameAndKeyword) {
  const Loaded loaded = LoadFixture("newer_quantity.ifc");
  const auto project = Only(*loaded.model, "IfcProject");
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(project->Quantities().size(), 3u);
  EXPECT_EQ(project->Quantities()[0]->ValueTypeName(), "IfcQuantityLength");
  // The first quantity is of a kind the schema knows, and its value reads normally.
  EXPECT_THAT(project->Quantities()[0]->Value().value_or(""), HasSubstr("4.5"));
  struct Case {
    std::size_t index;
    const char* name;  // null: absent
    const char* line;
  };
  // The second case has no name, so the notice has nothing between "Property" and "of", leaving
  // two spaces.
  const Case cases[] = {
      {1, "Count of bolts", "Property Count of bolts of type IFCQUANTITYNUMBER is not supported and will be skipped.\n"},
      {2, nullptr, "Property  of type IFCQUANTITYNUMBER is not supported and will be skipped.\n"},
  };
  for (const Case& c : cases) {
    auto& quantity = *project->Quantities()[c.index];
    EXPECT_EQ(quantity.Name(), c.name ? std::optional<std::string>(c.name) : std::nullopt);
    EXPECT_EQ(quantity.ValueTypeName(), "IFCQUANTITYNUMBER");  // the keyword as written
    ::testing::internal::CaptureStdout();
    // An unsupported kind gives this fixed text and prints its notice once per call.
    EXPECT_EQ(quantity.Value(), "VEXL - NOT SUPPORTED");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
  }
}

// A set linked to one object by several relations is loaded once and listed once per relation.
TEST(Properties, SetLinkedManyTimesIsLoadedOnce) {
  const Loaded loaded = LoadFixture("repeated_relations.ifc");
  const auto project = Only(*loaded.model, "IfcProject");
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(project->PropertySets().size(), 3u);
  // The same pointer sits in all three slots: the set was loaded once.
  EXPECT_EQ(project->PropertySets()[1], project->PropertySets()[0]);
  EXPECT_EQ(project->PropertySets()[2], project->PropertySets()[0]);
  EXPECT_THAT(NamesOf(project->PropertySets()[0]->Properties()), ElementsAre("Width"));
  ASSERT_EQ(project->Quantities().size(), 2u);
  // The quantity linked twice is likewise one object.
  EXPECT_EQ(project->Quantities()[1], project->Quantities()[0]);
  EXPECT_EQ(project->Quantities()[0]->Name(), "Length");
}

TEST(IfcItemTree, Ifc2x3NestingAndTypeRelationsAreNotFollowed) {
  const Loaded loaded = LoadFixture("ifc2x3.ifc");
  EXPECT_EQ(loaded.output, "IFC version: IFC2X3\n");
  IfcModel& model = *loaded.model;
  const auto wall = Only(model, "IfcWallStandardCase");
  ASSERT_NE(wall, nullptr);
  // Under IFC2X3 the nesting relation is not followed: the wall has no children and no plate is
  // registered. Property and quantity relations are still read.
  EXPECT_TRUE(wall->Children().empty());
  EXPECT_EQ(model.ItemsByType().Find("IfcPlate"), nullptr);
  ASSERT_EQ(wall->PropertySets().size(), 1u);
  EXPECT_EQ(wall->PropertySets()[0]->Name(), "Pset_WallCommon");
  ASSERT_EQ(wall->Quantities().size(), 1u);
  EXPECT_EQ(wall->Quantities()[0]->Name(), "Length");
  EXPECT_EQ(wall->Quantities()[0]->ValueTypeName(), "IfcQuantityLength");
  EXPECT_THAT(wall->Quantities()[0]->Value().value_or(""), HasSubstr("4.5"));
  EXPECT_DOUBLE_EQ(model.LengthUnitConversionFactorToMeters(), 1.0);
}

TEST(SpatialStructure, OnlyDirectChildrenOfTheExpectedLevelAreTyped) {
  const Loaded loaded = LoadFixture("spatial.ifc");
  IfcModel& model = *loaded.model;
  ASSERT_EQ(model.Projects().size(), 1u);
  // The cast checks that the project entry is the typed IfcProject.
  const auto project = std::dynamic_pointer_cast<IfcProject>(model.Projects()[0]);
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(project->Sites().size(), 1u);  // the building under the project is in no typed list
  const auto site = std::dynamic_pointer_cast<IfcSite>(project->Sites()[0]);
  EXPECT_EQ(site->Name(), "Site 1");
  EXPECT_THAT(NamesOf(site->Buildings()), ElementsAre("Building 1", "Building 2"));  // not the site under it
  const auto building = std::dynamic_pointer_cast<IfcBuilding>(site->Buildings()[0]);
  ASSERT_EQ(building->Storeys().size(), 1u);  // the space under the building is not typed
  const auto storey = std::dynamic_pointer_cast<IfcBuildingStorey>(building->Storeys()[0]);
  EXPECT_THAT(NamesOf(storey->Items()), ElementsAre("Wall", "Door"));
  ASSERT_EQ(storey->Spaces().size(), 1u);
  const auto space = std::dynamic_pointer_cast<IfcSpace>(storey->Spaces()[0]);
  EXPECT_THAT(NamesOf(space->Items()), ElementsAre("Chair", "Plate"));  // contained, then aggregated
  // Left out of the typed lists but still registered, like the second site.
  EXPECT_NE(FindByName(model, "IfcBuilding", "Building 0"), nullptr);   // still registered
  EXPECT_EQ(model.ItemsByType().Find("IfcSite")->size(), 2u);
}

TEST(SpatialStructure, TypedCopySharesTheLoadedPartsAndFetchesTextsAnew) {
  const Loaded loaded = LoadFixture("spatial.ifc");
  IfcModel& model = *loaded.model;
  const auto project = std::dynamic_pointer_cast<IfcProject>(model.Projects()[0]);
  const auto site = std::dynamic_pointer_cast<IfcSite>(project->Sites()[0]);
  IfcItem* plain = FindByName(model, "IfcSite", "Site 1");
  ASSERT_NE(plain, nullptr);
  // The typed site is a separate object from the plain item in the registry.
  EXPECT_NE(static_cast<IfcItem*>(site.get()), plain);
  // Equal addresses show the copy uses the plain item's own containers for children, visited
  // children, property sets and quantities.
  EXPECT_EQ(&site->Children(), &plain->Children());
  EXPECT_EQ(&site->VisitedChildren(), &plain->VisitedChildren());
  EXPECT_EQ(&site->PropertySets(), &plain->PropertySets());
  EXPECT_EQ(&site->Quantities(), &plain->Quantities());
  // The copy's parent is the typed project, not the plain one.
  EXPECT_EQ(site->Parent(), static_cast<IIfcItem*>(project.get()));
  EXPECT_EQ(site->InstanceHandle(), plain->InstanceHandle());
  // The storey's items are the plain children themselves.
  const auto storey = std::dynamic_pointer_cast<IfcBuildingStorey>(
      std::dynamic_pointer_cast<IfcBuilding>(site->Buildings()[0])->Storeys()[0]);
  // The typed storey's items are the plain child objects themselves.
  EXPECT_EQ(storey->Items()[0].get(), static_cast<IIfcItem*>(storey->Children()[0].get()));
  // The copy asks the engine for its own texts even though the plain item has them.
  EXPECT_EQ(plain->GlobalId(), "0SiteGlobalId000000001");
  const auto before = Calls("sdaiGetAttrBN");
  EXPECT_EQ(site->GlobalId(), plain->GlobalId());
  // Even though the plain item has its GlobalId, the copy's first ask goes to the engine.
  EXPECT_EQ(Calls("sdaiGetAttrBN"), before + 1);
  // No registered item is the typed copy.
  for (const auto& [key, items] : model.ItemsByType()) {
    for (const auto& item : items) EXPECT_NE(item.get(), static_cast<IIfcItem*>(site.get()));
  }
}

TEST(Properties, SetsKeepSingleValuesAndQuantitiesAreFlat) {
  const Loaded loaded = LoadFixture("properties.ifc");
  IfcModel& model = *loaded.model;
  IfcItem* wall = FindByName(model, "IfcWall", "Wall 1");
  ASSERT_NE(wall, nullptr);
  ASSERT_EQ(wall->PropertySets().size(), 1u);
  auto& set = *wall->PropertySets()[0];
  EXPECT_EQ(set.Name(), "Pset_WallCommon");
  EXPECT_THAT(NamesOf(set.Properties()), ElementsAre("IsExternal", "Reference"));  // not the enumerated one
  EXPECT_EQ(set.Properties()[0]->ValueTypeName(), "IfcPropertySingleValue");
  // Values are matched by substring, so the text around the reference may vary.
  EXPECT_THAT(set.Properties()[1]->Value().value_or(""), HasSubstr("W-01"));

  struct Quantity {
    const char* name;
    const char* kind;
    const char* value;
  };
  const Quantity expected[] = {
      {"Length", "IfcQuantityLength", "5000"}, {"NetSideArea", "IfcQuantityArea", "12.5"},
      {"NetVolume", "IfcQuantityVolume", "1.25"}, {"Count", "IfcQuantityCount", "3"},
      {"GrossWeight", "IfcQuantityWeight", "250"},
  };
  // A flat list of five quantities in this order, one of each kind.
  ASSERT_EQ(wall->Quantities().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    auto& quantity = *wall->Quantities()[i];
    EXPECT_EQ(quantity.Name(), expected[i].name);
    EXPECT_EQ(quantity.ValueTypeName(), expected[i].kind);
    EXPECT_THAT(quantity.Value().value_or(""), HasSubstr(expected[i].value)) << expected[i].name;
  }
}

TEST(Properties, UnsupportedKindsAndBlankValues) {
  const Loaded loaded = LoadFixture("properties.ifc");
  IfcModel& model = *loaded.model;
  IfcItem* wall = FindByName(model, "IfcWall", "Wall 2");
  ASSERT_NE(wall, nullptr);
  ASSERT_EQ(wall->Quantities().size(), 3u);
  EXPECT_THAT(wall->Quantities()[0]->Value().value_or(""), HasSubstr("3600"));

  struct Case {
    std::size_t index;
    const char* line;
  };
  const Case cases[] = {
      {1, "Property  of type IFCPHYSICALCOMPLEXQUANTITY is not supported and will be skipped.\n"},
      {2, "Property Layers of type IFCPHYSICALCOMPLEXQUANTITY is not supported and will be skipped.\n"},
  };
  for (const Case& c : cases) {
    auto& quantity = *wall->Quantities()[c.index];
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(quantity.Value(), "VEXL - NOT SUPPORTED");
    EXPECT_EQ(quantity.Value(), "VEXL - NOT SUPPORTED");
    // Each call prints the notice again: two calls, two lines.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.line) + c.line);
  }

  ASSERT_EQ(wall->PropertySets().size(), 1u);
  auto& blank_set = *wall->PropertySets()[0];
  auto& blank_value = *blank_set.Properties().at(0);
  const auto first = Calls("sdaiGetAttrBN");
  EXPECT_EQ(blank_set.Name(), "   ");
  EXPECT_EQ(blank_set.Name(), "   ");
  // A blank set name is asked on both calls, so the count rises by 2.
  EXPECT_EQ(Calls("sdaiGetAttrBN"), first + 2);
  // Called before the count is read, so only the two Value calls are counted.
  blank_value.ValueTypeName();
  const auto second = Calls("sdaiGetAttrBN");
  EXPECT_EQ(blank_value.Value(), "   ");
  EXPECT_EQ(blank_value.Value(), "   ");
  EXPECT_EQ(Calls("sdaiGetAttrBN"), second + 2);
}

TEST(ItemGeometry, EngineIsDrivenInOrderWithItsValuesForEveryItem) {
  // The log starts before the load and is taken after it, so it holds the calls made while the
  // tree and geometry were built.
  IfcEngineWrapper::StartCallLog();
  const Loaded loaded = LoadFixture("geometry.ifc");
  const auto log = IfcEngineWrapper::TakeCallLog();
  const std::int64_t model = loaded.model->ModelHandle();
  const std::set<std::string_view> geometry_calls = {
      "setFormat",      "setFilter",       "circleSegments", "CalculateInstance", "owlGetInstance",
      "SetDefaultColor", "UpdateInstanceVertexBuffer", "UpdateInstanceIndexBuffer", "getConceptualFaceCnt",
      "getConceptualFaceEx"};
  std::vector<IfcEngineWrapper::EngineCall> calls;
  // Only the geometry entry points are kept, so other engine traffic cannot break the block
  // pattern.
  std::copy_if(log.begin(), log.end(), std::back_inserter(calls),
               [&](const auto& call) { return geometry_calls.contains(call.entry_point); });
  using Call = std::pair<std::string_view, std::vector<std::int64_t>>;
  // Past the end, at gives an empty Call, so a short log fails the comparisons instead of reading
  // out of range.
  const auto at = [&](std::size_t i) { return i < calls.size() ? Call{calls[i].entry_point, calls[i].integers} : Call{}; };
  // One block per item: the settings and the triangulation, then, for an item with geometry,
  // the geometry instance, the default colour, the two buffers and the faces in order.
  std::size_t items = 0;
  std::size_t with_geometry = 0;
  std::size_t i = 0;
  while (i < calls.size()) {
    ++items;
    // The instance is read from CalculateInstance's own arguments, and every later call of the
    // block is checked against it.
    const std::int64_t instance = at(i + 3).second.empty() ? 0 : at(i + 3).second[0];
    EXPECT_EQ(at(i), (Call{"setFormat", {model, 0x0F001724, 0x0F00172C}}));
    EXPECT_EQ(at(i + 1), (Call{"setFilter", {model, 2, 2}}));
    EXPECT_EQ(at(i + 2), (Call{"circleSegments", {8, 5}}));
    EXPECT_EQ(at(i + 3), (Call{"CalculateInstance", {instance}}));
    i += 4;
    // No owlGetInstance after the triangulation means the item had no geometry, and the next
    // item's block starts here.
    if (at(i).first != "owlGetInstance") continue;
    ++with_geometry;
    const std::int64_t grey = 0x7A7A7AFF;
    EXPECT_EQ(at(i), (Call{"owlGetInstance", {model, instance}}));
    EXPECT_EQ(at(i + 1), (Call{"SetDefaultColor", {model, grey, grey, grey, grey}}));
    EXPECT_EQ(at(i + 2).first, "UpdateInstanceVertexBuffer");
    EXPECT_EQ(at(i + 3).first, "UpdateInstanceIndexBuffer");
    EXPECT_EQ(at(i + 4), (Call{"getConceptualFaceCnt", {instance}}));
    i += 5;
    // Faces are asked from 0 upwards, one call each, until the next call is something else.
    for (std::int64_t face = 0; at(i).first == "getConceptualFaceEx"; ++face, ++i) {
      EXPECT_EQ(at(i), (Call{"getConceptualFaceEx", {instance, face}}));
    }
  }
  // Every registered item gets a block of its own.
  EXPECT_EQ(items, loaded.model->ItemsByType().ItemCount());
  EXPECT_EQ(with_geometry, 1u);  // the red wall
}

TEST(ItemGeometry, FacesAreTheEngineTrianglesReversedWithCornerColoursInEngineOrder) {
  const Loaded loaded = LoadFixture("geometry.ifc");
  IfcModel& model = *loaded.model;
  IfcItem* wall = FindByName(model, "IfcWall", "Red wall");
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(FindByName(model, "IfcWall", "Wall without shape")->Geometry(), nullptr);
  if (wall->Geometry() == nullptr) GTEST_SKIP() << "the engine does not triangulate yet";
  const IfcGeometry& geometry = *wall->Geometry();

  // The engine's own buffers for the same instance, read again here.
  std::int64_t vertex_count = 0, index_count = 0, unused = 0;
  IfcEngineWrapper::CalculateInstance(wall->InstanceHandle(), &vertex_count, &index_count, &unused);
  // The counts from CalculateInstance size the buffers, with a vertex record of 10 doubles.
  std::vector<double> vertices(static_cast<std::size_t>(vertex_count) * 10);
  std::vector<std::int32_t> indices(static_cast<std::size_t>(index_count));
  std::int64_t geometry_instance = 0;
  IfcEngineWrapper::owlGetInstance(model.ModelHandle(), wall->InstanceHandle(), &geometry_instance);
  IfcEngineWrapper::UpdateInstanceVertexBuffer(geometry_instance, vertices.data());
  IfcEngineWrapper::UpdateInstanceIndexBuffer(geometry_instance, indices.data());
  ASSERT_EQ(geometry.Vertices.size(), static_cast<std::size_t>(vertex_count));
  const auto colour_of = [&](std::int32_t vertex) {
    std::uint64_t slot = 0;
    // The colour sits in the low 32 bits of slot 6, as in the builder test's buffers.
    std::memcpy(&slot, &vertices[static_cast<std::size_t>(vertex) * 10 + 6], sizeof slot);
    return ifc::Models::RGBA::FromUInt32(static_cast<std::uint32_t>(slot));
  };
  const std::int64_t face_count = IfcEngineWrapper::getConceptualFaceCnt(wall->InstanceHandle());
  ASSERT_EQ(geometry.FaceCount(), static_cast<std::size_t>(face_count));
  std::size_t corner = 0;
  for (std::int64_t face = 0; face < face_count; ++face) {
    std::int64_t start = 0, count = 0, other[8] = {};
    // start and count locate the face's indices in the index buffer; the other outputs are not
    // used here.
    IfcEngineWrapper::getConceptualFaceEx(wall->InstanceHandle(), face, &start, &count, &other[0], &other[1],
                                          &other[2], &other[3], &other[4], &other[5], &other[6], &other[6]);
    std::vector<std::int32_t> engine_order(indices.begin() + start, indices.begin() + start + count);
    std::vector<std::int32_t> reversed(engine_order.rbegin(), engine_order.rend());
    EXPECT_EQ(FacesOf(geometry)[static_cast<std::size_t>(face)], reversed) << "face " << face;
    for (const std::int32_t vertex : engine_order) {
      // Corner colours follow engine order, and corner runs on from one face to the next.
      EXPECT_EQ(geometry.Colours[static_cast<std::size_t>(CornerColourIndicesOf(geometry)[corner++])], colour_of(vertex));
    }
  }
  // Every corner was consumed and none is left over.
  EXPECT_EQ(corner, geometry.CornerColourCount());
  EXPECT_THAT(geometry.Colours, ::testing::Contains(ifc::Models::RGBA{255, 0, 0, 255}));
}

TEST(Corpus, EveryRealModelLoads) {
  const fs::path corpus = fs::path(IFC2VEXL_SHARED_DIR) / "ifc";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() == ".ifc") files.push_back(entry.path());
  }
  // Sorted so files are checked in a stable order, since directory_iterator's order is
  // unspecified.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    ::testing::internal::CaptureStdout();
    try {
      IfcModel model(file.string());
      const std::string output = ::testing::internal::GetCapturedStdout();
      EXPECT_THAT(output, ::testing::StartsWith("IFC version: ")) << file.filename();
      // IfcProject is registered exactly when Projects has entries.
      EXPECT_EQ(model.ItemsByType().Find("IfcProject") != nullptr, !model.Projects().empty()) << file.filename();
    } catch (const std::exception& error) {
      ::testing::internal::GetCapturedStdout();
      ADD_FAILURE() << file.filename() << ": " << error.what();
    }
  }
}

}  // namespace
