// The C entry points of libifcengine.so as the program's bindings call them.
#include <gtest/gtest.h>

#include <string>

#include "ifcengine/api/ifcengine_api.h"

namespace {

// Type codes passed as the value kind, telling the entry points how to write the output cell.
constexpr std::int64_t kAggregate = ifcengine_api::kTypeAggregate;
constexpr std::int64_t kInstance = ifcengine_api::kTypeInstance;
constexpr std::int64_t kText = ifcengine_api::kTypeUnicode;

// Widens each byte to one code unit, which is only right for ASCII input.
std::u16string utf16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A null pointer becomes nullopt, so absent values stay distinct from empty ones. Code units are
// encoded as one to three UTF-8 bytes: for example, U+00C4 becomes 0xC0|3 and 0x80|4, that is
// "\xC3\x84".
std::optional<std::string> utf8(const char16_t* text) {
  if (!text) return std::nullopt;
  std::string out;
  for (; *text; ++text) {
    char32_t c = *text;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

const std::string kFixture = IFC2VEXL_SOURCE_DIR "/tests/fixtures/engine_small_ifc4.ifc";
const std::string kSchema = IFC2VEXL_BIN_DIR "/ifcengine/schemas/IFC4_ADD2.exp";

// Turns on Unicode strings before each open, as the bindings do. Without a schema only the header
// is read. A returned handle of 0 means the open failed.
std::int64_t openModel(const std::string& path, const std::string* schema) {
  setStringUnicode(1);
  std::u16string file = utf16(path);
  std::u16string schema_name = schema ? utf16(*schema) : std::u16string();
  // A missing schema is passed as nullptr, not as an empty string.
  return sdaiOpenModelBNUnicode(0, file.c_str(), schema ? schema_name.c_str() : nullptr);
}

class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    model = openModel(kFixture, &kSchema);
    ASSERT_GT(model, 0);
  }
  void TearDown() override { CloseModel(model); }

  // Expects exactly one IfcProject and returns member 0 of its extent.
  std::int64_t project() {
    std::int64_t extent = sdaiGetEntityExtentBN(model, u"IfcProject");
    EXPECT_EQ(sdaiGetMemberCount(extent), 1);
    std::int64_t instance = 0;
    engiGetAggrElement(extent, 0, kInstance, &instance);
    return instance;
  }
  // The cell starts as nullptr, so a call that writes nothing reads as absent.
  std::optional<std::string> text(std::int64_t instance, const char16_t* attribute) {
    const char16_t* value = nullptr;
    sdaiGetAttrBN(instance, attribute, kText, &value);
    return utf8(value);
  }
  std::int64_t aggregate(std::int64_t instance, const char16_t* attribute) {
    std::int64_t value = 0;
    sdaiGetAttrBN(instance, attribute, kAggregate, &value);
    return value;
  }
  std::int64_t member(std::int64_t aggregate, std::int64_t index) {
    std::int64_t value = 0;
    engiGetAggrElement(aggregate, index, kInstance, &value);
    return value;
  }
  std::optional<std::string> entityName(std::int64_t instance) {
    const char16_t* name = nullptr;
    engiGetEntityName(sdaiGetInstanceType(instance), kText, &name);
    return utf8(name);
  }

  std::int64_t model = 0;
};

// Header item 9, sub-item 0 is the schema identifier. Without a schema the model has no instances.
// After CloseModel the same handle yields result 1 and a null value. Missing files, non-STEP
// files, missing schemas and a null path all open as 0.
TEST(EntryPointsOpen, HeaderOnlyThenWithSchema) {
  std::int64_t header = openModel(kFixture, nullptr);
  ASSERT_GT(header, 0);
  const char16_t* value = nullptr;
  EXPECT_EQ(GetSPFFHeaderItem(header, 9, 0, kText, &value), 0);
  EXPECT_EQ(utf8(value), "IFC4");
  EXPECT_EQ(sdaiGetEntityExtentBN(header, u"IfcProject"), 0);  // no schema, no instances
  CloseModel(header);
  EXPECT_EQ(GetSPFFHeaderItem(header, 9, 0, kText, &value), 1);  // closed
  EXPECT_EQ(value, nullptr);

  EXPECT_EQ(openModel("/no/such/file.ifc", nullptr), 0);
  EXPECT_EQ(openModel(IFC2VEXL_SOURCE_DIR "/CMakeLists.txt", nullptr), 0);  // not a STEP file
  std::string missing_schema = "/no/such/schema.exp";
  EXPECT_EQ(openModel(kFixture, &missing_schema), 0);
  EXPECT_EQ(sdaiOpenModelBNUnicode(0, nullptr, nullptr), 0);
}

// The result is the total skipped count, 3 = 1 unreadable + 1 repeated + 1 unknown, and the first
// skipped statement's id and line are reported. Null output pointers are accepted. A closed, clean
// or header-only model gives 0, and the closed one zeroes the outputs.
TEST(EntryPointsOpen, SkippedStatementsWithTheFirstNamed) {
  const std::string fixture = IFC2VEXL_SOURCE_DIR "/tests/fixtures/model/skipped_statements.ifc";
  const std::int64_t model = openModel(fixture, &kSchema);
  ASSERT_GT(model, 0);
  std::int64_t unreadable = -1, repeated = -1, unknown = -1, first_id = -1, first_line = -1;
  EXPECT_EQ(engiGetSkippedStatements(model, &unreadable, &repeated, &unknown, &first_id, &first_line), 3);
  EXPECT_EQ(unreadable, 1);
  EXPECT_EQ(repeated, 1);
  EXPECT_EQ(unknown, 1);
  EXPECT_EQ(first_id, 100);
  EXPECT_EQ(first_line, 14);
  EXPECT_EQ(engiGetSkippedStatements(model, nullptr, nullptr, nullptr, nullptr, nullptr), 3);
  CloseModel(model);
  EXPECT_EQ(engiGetSkippedStatements(model, &unreadable, &repeated, &unknown, &first_id, &first_line), 0);
  EXPECT_EQ(first_line, 0);

  const std::int64_t clean = openModel(IFC2VEXL_SOURCE_DIR "/tests/fixtures/app_one_wall.ifc", &kSchema);
  EXPECT_EQ(engiGetSkippedStatements(clean, &unreadable, &repeated, &unknown, &first_id, &first_line), 0);
  CloseModel(clean);
  const std::int64_t header_only = openModel(fixture, nullptr);
  EXPECT_EQ(engiGetSkippedStatements(header_only, &unreadable, nullptr, nullptr, nullptr, nullptr), 0);
  CloseModel(header_only);
}

// Result 0 means the item exists and 1 means it does not. Indexing past a list, or using a
// negative item or sub-item, gives 1. Item 8 holds an empty text, which differs from absent.
TEST_F(EntryPoints, HeaderItemsWithSubItems) {
  struct Case {
    std::int64_t item, sub_item;
    std::int64_t result;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {0, 0, 0, "ViewDefinition [CoordinationView]"},
      {0, 1, 0, "Option [Drawing]"},
      {0, 2, 1, std::nullopt},
      {1, 0, 0, "2;1"},
      {2, 0, 0, "small.ifc"},
      {3, 0, 0, "2024-05-06T07:08:09"},
      {4, 0, 0, "Ann"},
      {4, 1, 0, "Bob"},
      {4, 2, 1, std::nullopt},
      {5, 0, 0, "Org \xC3\x84"},
      {6, 0, 0, "pre 1.0"},
      {7, 0, 0, "sys 2.0"},
      {8, 0, 0, ""},
      {8, 1, 1, std::nullopt},
      {9, 0, 0, "IFC4"},
      {9, 1, 1, std::nullopt},
      {10, 0, 1, std::nullopt},
      {-1, 0, 1, std::nullopt},
      {0, -1, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + "/" + std::to_string(c.sub_item));
    // The sentinel shows that the cell is overwritten on every call, with null when the result is
    // 1.
    const char16_t* value = u"untouched";
    EXPECT_EQ(GetSPFFHeaderItem(model, c.item, c.sub_item, kText, &value), c.result);
    EXPECT_EQ(utf8(value), c.text);
  }
}

// Entity lookup ignores case, an unknown name gives 0, and engiGetEntityName returns the schema's
// spelling.
TEST_F(EntryPoints, EntitiesAndInstanceTypes) {
  std::int64_t instance = project();
  ASSERT_GT(instance, 0);
  EXPECT_EQ(sdaiGetInstanceType(instance), sdaiGetEntity(model, u"IFCPROJECT"));
  EXPECT_EQ(sdaiGetEntity(model, u"IfcProject"), sdaiGetEntity(model, u"ifcproject"));
  EXPECT_NE(sdaiGetEntity(model, u"IFCRELAGGREGATES"), sdaiGetEntity(model, u"IFCRELNESTS"));
  EXPECT_EQ(sdaiGetEntity(model, u"NotAnEntity"), 0);
  EXPECT_EQ(entityName(instance), "IfcProject");
  std::int64_t related = aggregate(instance, u"IsDecomposedBy");
  ASSERT_EQ(sdaiGetMemberCount(related), 1);
  EXPECT_EQ(sdaiGetInstanceType(member(related, 0)), sdaiGetEntity(model, u"IFCRELAGGREGATES"));
  EXPECT_EQ(entityName(member(related, 0)), "IfcRelAggregates");
}

TEST_F(EntryPoints, TheItemTreeWalk) {
  // Project -> site -> building -> storey by IsDecomposedBy / RelatedObjects, then the storey's
  // elements by ContainsElements / RelatedElements, and the walls' property sets.
  std::int64_t item = project();
  // "GlobalID" differs in case from the attribute's schema name, so attribute names are matched
  // regardless of case.
  EXPECT_EQ(text(item, u"GlobalID"), "0YvctVUKr0kugbFTf53O9L");
  EXPECT_EQ(text(item, u"LongName"), "Long project");
  // Each pass descends one level and asserts exactly one relation and one object, ending on the
  // storey.
  for (const char* expected : {"IfcSite", "IfcBuilding", "IfcBuildingStorey"}) {
    std::int64_t relations = aggregate(item, u"IsDecomposedBy");
    ASSERT_EQ(sdaiGetMemberCount(relations), 1) << expected;
    std::int64_t objects = aggregate(member(relations, 0), u"RelatedObjects");
    ASSERT_EQ(sdaiGetMemberCount(objects), 1);
    item = member(objects, 0);
    EXPECT_EQ(entityName(item), expected);
  }
  EXPECT_EQ(text(item, u"Name"), "Storey 1");
  // An attribute with no relations gives an aggregate handle of 0.
  EXPECT_EQ(aggregate(item, u"IsDecomposedBy"), 0);
  std::int64_t containment = aggregate(item, u"ContainsElements");
  ASSERT_EQ(sdaiGetMemberCount(containment), 1);
  std::int64_t elements = aggregate(member(containment, 0), u"RelatedElements");
  // The five members include a reference to the missing #99, read as 0 at index 3, and the same
  // wall again at index 4.
  ASSERT_EQ(sdaiGetMemberCount(elements), 5);
  EXPECT_EQ(member(elements, 3), 0);  // #99 does not exist
  EXPECT_EQ(member(elements, 0), member(elements, 4));
  std::int64_t wall = member(elements, 0);
  EXPECT_EQ(entityName(wall), "IfcWall");
  EXPECT_EQ(entityName(member(elements, 1)), "IfcWallStandardCase");
  // A name made only of spaces is kept as written, while an unset Name reads as absent.
  EXPECT_EQ(text(member(elements, 2), u"Name"), "   ");
  EXPECT_EQ(text(wall, u"Name"), "W\xC3\xA4ll");
  EXPECT_EQ(text(member(elements, 1), u"Name"), std::nullopt);

  std::int64_t definitions = aggregate(wall, u"IsDefinedBy");
  ASSERT_EQ(sdaiGetMemberCount(definitions), 2);
  std::int64_t pset = 0;
  sdaiGetAttrBN(member(definitions, 0), u"RelatingPropertyDefinition", kInstance, &pset);
  EXPECT_EQ(sdaiGetInstanceType(pset), sdaiGetEntity(model, u"IFCPROPERTYSET"));
  // The property set's nine properties are the ones ValueTexts reads one by one.
  EXPECT_EQ(sdaiGetMemberCount(aggregate(pset, u"HasProperties")), 9);
  std::int64_t quantities = 0;
  sdaiGetAttrBN(member(definitions, 1), u"RelatingPropertyDefinition", kInstance, &quantities);
  EXPECT_EQ(sdaiGetInstanceType(quantities), sdaiGetEntity(model, u"IFCELEMENTQUANTITY"));
  std::int64_t length = member(aggregate(quantities, u"Quantities"), 0);
  EXPECT_EQ(text(length, u"LengthValue"), "4000");
  // The same attribute asked twice gives the same aggregate handle.
  EXPECT_EQ(aggregate(wall, u"IsDefinedBy"), definitions);
}

// Each value kind has its own text form: boolean "true", real "2.5", integer "42", the small real
// 1e-05 in exponent form, logical "unknown", and text with an apostrophe. Unset values and lists
// give no text.
TEST_F(EntryPoints, ValueTexts) {
  std::int64_t pset = 0;
  std::int64_t extent = sdaiGetEntityExtentBN(model, u"IfcPropertySet");
  engiGetAggrElement(extent, 0, kInstance, &pset);
  std::int64_t properties = aggregate(pset, u"HasProperties");
  const std::optional<std::string> expected[] = {"true", "2.5", "42", "1e-05", std::nullopt, "unknown", "3000", "it's",
                                                 std::nullopt};
  ASSERT_EQ(sdaiGetMemberCount(properties), 9);
  for (std::int64_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(text(member(properties, i), u"NominalValue"), expected[i]);
  }
  EXPECT_EQ(text(member(properties, 0), u"Name"), "IsExternal");
  EXPECT_EQ(text(member(properties, 8), u"EnumerationValues"), std::nullopt);  // a list has no text
  EXPECT_EQ(text(member(properties, 0), u"NoSuchAttribute"), std::nullopt);
  EXPECT_EQ(entityName(member(properties, 8)), "IfcPropertyEnumeratedValue");
  // Elevation of the storey: a plain real.
  std::int64_t storeys = sdaiGetEntityExtentBN(model, u"IFCBUILDINGSTOREY");
  // An extent handle works directly as an aggregate for member.
  EXPECT_EQ(text(member(storeys, 0), u"Elevation"), "3000");
  EXPECT_EQ(text(member(storeys, 0), u"CompositionType"), "ELEMENT");
}

// The three text cells are left null. Model 0 gives a factor of 0.0 rather than 1.0.
TEST_F(EntryPoints, UnitFactor) {
  const char16_t* cell = nullptr;
  EXPECT_DOUBLE_EQ(getUnitConversionFactor(model, "LENGTHUNIT", &cell, &cell, &cell), 0.001);
  EXPECT_EQ(cell, nullptr);
  EXPECT_DOUBLE_EQ(getUnitConversionFactor(model, "PLANEANGLEUNIT", &cell, &cell, &cell), 1.0);
  EXPECT_EQ(getUnitConversionFactor(0, "LENGTHUNIT", &cell, &cell, &cell), 0.0);
}

// Each bad value is tried with every kind of call except the one where it is a valid handle. The
// 77 and "untouched" sentinels prove that outputs are cleared to 0 or null.
TEST_F(EntryPoints, BadAndForeignHandlesAnswerNothing) {
  std::int64_t instance = project();
  std::int64_t extent = sdaiGetEntityExtentBN(model, u"IfcProject");
  std::int64_t entity = sdaiGetEntity(model, u"IfcProject");
  // Handles of the wrong kind, made up, or 0 and negative.
  for (std::int64_t bad : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1}, std::int64_t{123456789}, model, entity,
                           extent, instance + 1000000, std::int64_t{0x7FFFFFFFFFFFFFFF}}) {
    SCOPED_TRACE(bad);
    if (bad != instance) {
      const char16_t* value = u"untouched";
      std::int64_t cell = 77;
      EXPECT_EQ(sdaiGetInstanceType(bad), 0);
      sdaiGetAttrBN(bad, u"Name", kText, &value);
      EXPECT_EQ(value, nullptr);
      sdaiGetAttrBN(bad, u"IsDecomposedBy", kAggregate, &cell);
      EXPECT_EQ(cell, 0);
    }
    if (bad != extent) {
      std::int64_t cell = 77;
      EXPECT_EQ(sdaiGetMemberCount(bad), 0);
      engiGetAggrElement(bad, 0, kInstance, &cell);
      EXPECT_EQ(cell, 0);
    }
    if (bad != entity) {
      const char16_t* name = u"untouched";
      engiGetEntityName(bad, kText, &name);
      EXPECT_EQ(name, nullptr);
    }
    if (bad != model) {
      EXPECT_EQ(sdaiGetEntity(bad, u"IfcProject"), 0);
      EXPECT_EQ(sdaiGetEntityExtentBN(bad, u"IfcProject"), 0);
      const char16_t* value = u"untouched";
      EXPECT_EQ(GetSPFFHeaderItem(bad, 9, 0, kText, &value), 1);
      EXPECT_EQ(value, nullptr);
      EXPECT_EQ(CloseModel(bad), 0);
    }
  }
  // Out of range members, null names and cells.
  std::int64_t cell = 77;
  engiGetAggrElement(extent, 1, kInstance, &cell);
  EXPECT_EQ(cell, 0);
  engiGetAggrElement(extent, -1, kInstance, &cell);
  EXPECT_EQ(cell, 0);
  // These calls pass null names or cells and only have to return without writing anything.
  EXPECT_EQ(sdaiGetEntity(model, nullptr), 0);
  sdaiGetAttrBN(instance, nullptr, kText, &cell);
  sdaiGetAttrBN(instance, u"Name", kText, nullptr);
  engiGetAggrElement(extent, 0, kInstance, nullptr);
  // Handles of a closed model answer nothing.
  std::int64_t other = openModel(kFixture, &kSchema);
  std::int64_t other_project = member(sdaiGetEntityExtentBN(other, u"IfcProject"), 0);
  ASSERT_GT(other_project, 0);
  EXPECT_NE(other_project, instance);
  CloseModel(other);
  EXPECT_EQ(sdaiGetInstanceType(other_project), 0);
  EXPECT_EQ(text(other_project, u"Name"), std::nullopt);
}

}  // namespace
