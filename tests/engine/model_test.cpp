// Model access: schemas, extents with subtypes, attributes and values, inverse attributes,
// unit factors, complex instances, and reads from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <thread>

#include "ifcengine/access/model.h"

namespace {

using ifcengine::access::InstanceSlot;
using ifcengine::access::Model;
using ifcengine::access::Value;
using ifcengine::access::ValueKind;

// Returns the schema even when loading failed, after the EXPECT has recorded the failure, so each
// caller can ASSERT on the null pointer itself.
std::shared_ptr<const ifcengine::schema::Schema> schemaNamed(const char* file) {
  auto schema = ifcengine::schema::loadSchema(std::string(IFC2VEXL_BIN_DIR "/ifcengine/schemas/") + file);
  EXPECT_TRUE(schema) << file;
  return schema;
}

std::string ifcText(const char* schema_id, const std::string& data) {
  return std::string("ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'2;1');FILE_NAME('','',(''),(''),'','','');") +
         "FILE_SCHEMA(('" + schema_id + "'));ENDSEC;DATA;\n" + data + "ENDSEC;END-ISO-10303-21;\n";
}

// Maps slots back to their STEP ids in the order given, so extents and inverse results can be
// compared as plain id lists.
std::vector<std::uint64_t> ids(const Model& model, std::span<const InstanceSlot> slots) {
  std::vector<std::uint64_t> out;
  for (InstanceSlot slot : slots) out.push_back(model.stepId(slot));
  return out;
}

// Reopens the small IFC4 fixture with the IFC4_ADD2 schema for every test. The tests below depend
// on the instance ids fixed in that file, such as #1 the project, #20 to #22 building elements and
// #23 an entity the schema lacks.
class SmallModel : public ::testing::Test {
 protected:
  void SetUp() override {
    model = Model::open(IFC2VEXL_SOURCE_DIR "/tests/fixtures/engine_small_ifc4.ifc", schemaNamed("IFC4_ADD2.exp"));
    ASSERT_TRUE(model);
  }
  // Looks up by STEP id. Tests check valid() wherever the id might be missing.
  InstanceSlot at(std::uint64_t id) const { return model->findInstance(id); }
  std::unique_ptr<Model> model;
};

TEST(Schema, EntitiesAttributesAndInversesFromTheOfficialFiles) {
  for (const char* file : {"IFC2X3_TC1.exp", "IFC4.exp", "IFC4X1.exp", "IFC4_ADD2.exp"}) {
    SCOPED_TRACE(file);
    auto schema = schemaNamed(file);
    ASSERT_TRUE(schema);
    // Entity lookup ignores case: the mixed-case query finds the entity, and the stored name keeps
    // the schema's own spelling.
    auto storey = schema->findEntity("ifcbuildingSTOREY");
    ASSERT_TRUE(storey.valid());
    EXPECT_EQ(schema->entity(storey).name, "IfcBuildingStorey");
    const auto& attributes = schema->entity(storey).attributes;
    // The list holds inherited attributes as well, supertype ones first. A storey therefore has at
    // least ten, with its own optional Elevation last.
    ASSERT_GE(attributes.size(), 10u);
    EXPECT_EQ(attributes[0].name, "GlobalId");  // inherited first
    EXPECT_EQ(attributes.back().name, "Elevation");
    EXPECT_TRUE(attributes.back().optional);
    // Attribute lookup also ignores case and tells explicit from inverse attributes. An unknown
    // name gives kNone rather than a failure.
    EXPECT_EQ(schema->findAttribute(storey, "GlobalID").kind, ifcengine::schema::AttributeKind::kExplicit);
    EXPECT_EQ(schema->findAttribute(storey, "isdecomposedby").kind, ifcengine::schema::AttributeKind::kInverse);
    EXPECT_EQ(schema->findAttribute(storey, "NoSuchThing").kind, ifcengine::schema::AttributeKind::kNone);
    // isKindOf is directed: a storey is a kind of IfcRoot, but IfcRoot is not a kind of storey.
    EXPECT_TRUE(schema->isKindOf(storey, schema->findEntity("IfcRoot")));
    EXPECT_FALSE(schema->isKindOf(schema->findEntity("IfcRoot"), storey));
    // A redeclared attribute written as '*': IfcSIUnit's Dimensions.
    auto si_unit = schema->findEntity("IfcSIUnit");
    // The redeclared attribute keeps its place at index 0 and is only flagged, so IfcSIUnit still
    // lists four attributes.
    EXPECT_TRUE(schema->entity(si_unit).attributes[0].derived_here);
    EXPECT_EQ(schema->entity(si_unit).attributes.size(), 4u);
    // Loading the same path again returns the very same shared pointer, so one parsed schema is
    // shared by every model that uses it.
    EXPECT_EQ(ifcengine::schema::loadSchema(std::string(IFC2VEXL_BIN_DIR "/ifcengine/schemas/") + file), schema);
  }
  // A missing schema file gives a null pointer, not an exception.
  EXPECT_FALSE(ifcengine::schema::loadSchema("/no/such/schema.exp"));
}

TEST_F(SmallModel, ExtentsIncludeSubtypesInFileOrder) {
  // An extent holds instances of the entity and of all its subtypes, in the order they appear in
  // the file.
  EXPECT_EQ(ids(*model, model->extent(model->findEntity("IfcWall"))), (std::vector<std::uint64_t>{20, 21}));
  EXPECT_EQ(ids(*model, model->extent(model->findEntity("IFCBUILDINGELEMENT"))), (std::vector<std::uint64_t>{20, 21, 22}));
  EXPECT_EQ(ids(*model, model->extent(model->findEntity("IfcProject"))), (std::vector<std::uint64_t>{1}));
  // An entity with no instances and a name the schema lacks both give an empty extent rather than
  // an error.
  EXPECT_TRUE(model->extent(model->findEntity("IfcDoor")).empty());
  EXPECT_TRUE(model->extent(model->findEntity("NotAnEntity")).empty());
  // An entity the schema does not know: an instance of no type.
  InstanceSlot unknown = at(23);
  ASSERT_TRUE(unknown.valid());
  // The instance exists and has a slot, but it has no entity, so it is a kind of no type at all.
  EXPECT_FALSE(model->entityOf(unknown).valid());
  EXPECT_FALSE(model->isKindOf(unknown, model->findEntity("IfcRoot")));
}

TEST_F(SmallModel, AttributesByNameAndValueViews) {
  InstanceSlot wall = at(20);
  // Attribute names match regardless of case, as with entities.
  EXPECT_EQ(model->attribute(wall, "GlobalID").string(), "wall1");
  EXPECT_EQ(model->attribute(wall, "Name").string(), "W\xC3\xA4ll");
  EXPECT_EQ(model->attribute(wall, "PredefinedType").enumeration(), "SOLIDWALL");
  // An attribute with no value and a name the entity lacks both read as a null Value, so the value
  // alone cannot tell them apart.
  EXPECT_TRUE(model->attribute(wall, "OwnerHistory").isNull());
  EXPECT_TRUE(model->attribute(wall, "NoSuchAttribute").isNull());
  // A name can be resolved once per entity into an id and then reused for reads by id; the result
  // matches the read by name.
  auto id = model->attributeId(model->entityOf(wall), "Tag");
  EXPECT_EQ(model->attribute(wall, id).string(), "T1");

  Value elevation = model->attribute(at(12), "Elevation");
  EXPECT_EQ(elevation.kind(), ValueKind::kReal);
  EXPECT_EQ(elevation.real(), 3000.0);

  // The containment relation's list holds five entries; the entry at index 0 refers to the wall
  // read above.
  Value members = model->attribute(at(33), "RelatedElements");
  ASSERT_EQ(members.kind(), ValueKind::kList);
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[0].reference(), wall);
  // A reference to an id with no instance becomes a null element, and its reference() is an
  // invalid slot.
  EXPECT_EQ(members[3].kind(), ValueKind::kNull);  // #99 does not exist
  EXPECT_FALSE(members[3].reference().valid());
  // Indexing past the end of a list also yields null, so callers need no bounds check of their
  // own.
  EXPECT_TRUE(members[7].isNull());  // out of range

  Value width = model->attribute(at(42), "NominalValue");
  // A typed value keeps its keyword in typeName(); inner() unwraps it to the plain value, and
  // number() reads a numeric one directly.
  EXPECT_EQ(width.kind(), ValueKind::kTyped);
  EXPECT_EQ(width.typeName(), "IFCLENGTHMEASURE");
  EXPECT_EQ(width.number(), 2.5);
  EXPECT_EQ(model->attribute(at(41), "NominalValue").inner().boolean(), true);
  EXPECT_EQ(model->attribute(at(48), "NominalValue").inner().string(), "it's");
  EXPECT_EQ(model->attribute(at(43), "NominalValue").inner().integer(), 42);
  // number() gives an empty result for a non-numeric typed value, so callers must test it before
  // using it.
  EXPECT_FALSE(model->attribute(at(48), "NominalValue").number());
}

TEST_F(SmallModel, InverseAttributesFromTheSchema) {
  // Each inverse is resolved from the schema's inverse declaration and returned as STEP ids in
  // file order.
  auto inverse = [&](std::uint64_t id, const char* name) { return ids(*model, model->inverse(at(id), name)); };
  EXPECT_EQ(inverse(1, "IsDecomposedBy"), (std::vector<std::uint64_t>{30}));
  EXPECT_EQ(inverse(12, "ContainsElements"), (std::vector<std::uint64_t>{33}));
  EXPECT_EQ(inverse(20, "ContainedInStructure"), (std::vector<std::uint64_t>{33}));  // listed twice, given once
  // Several relations pointing at one element are all returned, in file order.
  EXPECT_EQ(inverse(20, "IsDefinedBy"), (std::vector<std::uint64_t>{50, 53}));
  EXPECT_EQ(inverse(21, "IsDefinedBy"), (std::vector<std::uint64_t>{50}));
  // An element that nothing points at gives an empty list rather than an error.
  EXPECT_EQ(inverse(22, "IsDefinedBy"), (std::vector<std::uint64_t>{}));
  EXPECT_EQ(inverse(10, "Decomposes"), (std::vector<std::uint64_t>{30}));
  // Asking for an explicit attribute as if it were an inverse gives an empty result.
  EXPECT_TRUE(inverse(20, "Name").empty());  // not an inverse
  // The general form: any entity and attribute.
  auto by_set = model->referencing(at(41), model->findEntity("IfcPropertySet"), "HasProperties");
  EXPECT_EQ(ids(*model, by_set), (std::vector<std::uint64_t>{40}));
  // The attribute name is looked up on the entity passed in, so asking through the supertype finds
  // nothing, even though #50 is an instance of a subtype.
  auto by_relation = model->referencing(at(40), model->findEntity("IfcRelDefines"), "RelatingPropertyDefinition");
  EXPECT_TRUE(by_relation.empty());  // IfcRelDefines has no such attribute
  by_relation = model->referencing(at(40), model->findEntity("IfcRelDefinesByProperties"), "RelatingPropertyDefinition");
  EXPECT_EQ(ids(*model, by_relation), (std::vector<std::uint64_t>{50}));
}

// In IFC2X3, IsDecomposedBy points to IfcRelDecomposes. Both the nesting #4 and the aggregation #5
// therefore count, as subtypes, and come back in file order.
TEST(Model, Ifc2x3DecompositionGoesThroughIfcRelDecomposes) {
  auto model = Model::openText(ifcText("IFC2X3",
                                       "#1=IFCPROJECT('p',$,$,$,$,$,$,$,$);\n"
                                       "#2=IFCBUILDINGELEMENTPROXY('a',$,$,$,$,$,$,$,$);\n"
                                       "#3=IFCBUILDINGELEMENTPROXY('b',$,$,$,$,$,$,$,$);\n"
                                       "#4=IFCRELNESTS('n',$,$,$,#1,(#3));\n"
                                       "#5=IFCRELAGGREGATES('g',$,$,$,#1,(#2));\n"),
                               schemaNamed("IFC2X3_TC1.exp"));
  ASSERT_TRUE(model);
  auto decomposed = model->inverse(model->findInstance(1), "IsDecomposedBy");
  EXPECT_EQ(ids(*model, decomposed), (std::vector<std::uint64_t>{4, 5}));
  // #2 appears only in the aggregation, so its Decomposes side lists #5 alone.
  EXPECT_EQ(ids(*model, model->inverse(model->findInstance(2), "Decomposes")), (std::vector<std::uint64_t>{5}));
}

// length and angle are the factors expected to convert one model length unit to metres and one
// plane angle unit to radians.
struct UnitCase {
  const char* what;
  const char* data;
  double length;
  double angle;
};

// Worked factors from the cases below. MILLI METRE gives 0.001. The inch defined over millimetres
// gives 25.4 × 0.001 = 0.0254. The unit that refers to itself gives 512, which is the factor 2
// applied nine times, so the chain is cut after a bounded number of steps. A unit assignment with
// no project is still used and gives 0.01. A negative, zero or infinite factor falls back to 1.0.
const UnitCase kUnitCases[] = {
    {"millimetre", "#1=IFCPROJECT('p',$,$,$,$,$,$,$,#2);#2=IFCUNITASSIGNMENT((#3));#3=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n",
     0.001, 1.0},
    {"metre", "#1=IFCPROJECT('p',$,$,$,$,$,$,$,#2);#2=IFCUNITASSIGNMENT((#3));#3=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n", 1.0, 1.0},
    {"kilometre", "#1=IFCPROJECT('p',$,$,$,$,$,$,$,#2);#2=IFCUNITASSIGNMENT((#3));#3=IFCSIUNIT(*,.LENGTHUNIT.,.KILO.,.METRE.);\n",
     1000.0, 1.0},
    {"foot and degree through conversion-based units",
     "#1=IFCPROJECT('p',$,$,$,$,$,$,$,#2);#2=IFCUNITASSIGNMENT((#5,#3,#8));"
     "#3=IFCCONVERSIONBASEDUNIT(#4,.LENGTHUNIT.,'FOOT',#6);#4=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);"
     "#5=IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.);"
     "#6=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),#7);#7=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);"
     "#8=IFCCONVERSIONBASEDUNIT(#4,.PLANEANGLEUNIT.,'DEGREE',#9);"
     "#9=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#10);#10=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n",
     0.3048, 0.0174532925199433},
    {"inch defined over millimetres",
     "#1=IFCPROJECT('p',$,$,$,$,$,$,$,#2);#2=IFCUNITASSIGNMENT((#3));"
     "#3=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'INCH',#6);"
     "#6=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(25.4),#7);#7=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n",
     0.0254, 1.0},
    {"a conversion that refers to itself ends",
     "#1=IFCPROJECT('p',$,$,$,$,$,$,$,#2);#2=IFCUNITASSIGNMENT((#3));"
     "#3=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'LOOP',#6);#6=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(2.),#3);\n",
     512.0, 1.0},
    // A factor that cannot scale anything (negative, zero, infinite) counts as no unit.
    {"a negative infinite conversion factor",
     "#1=IFCPROJECT('p',$,$,$,$,$,$,$,#2);#2=IFCUNITASSIGNMENT((#3,#8));"
     "#3=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'BAD',#6);#6=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(-1.E309),#7);"
     "#7=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);"
     "#8=IFCCONVERSIONBASEDUNIT(*,.PLANEANGLEUNIT.,'ZERO',#9);#9=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.),#10);"
     "#10=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n",
     1.0, 1.0},
    {"a negative conversion factor",
     "#1=IFCPROJECT('p',$,$,$,$,$,$,$,#2);#2=IFCUNITASSIGNMENT((#3));"
     "#3=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'BAD',#6);#6=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(-0.3048),#7);"
     "#7=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n",
     1.0, 1.0},
    {"no length unit", "#1=IFCPROJECT('p',$,$,$,$,$,$,$,#2);#2=IFCUNITASSIGNMENT(());\n", 1.0, 1.0},
    {"no project", "#3=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n", 1.0, 1.0},
    {"no project, but a unit assignment", "#2=IFCUNITASSIGNMENT((#3));#3=IFCSIUNIT(*,.LENGTHUNIT.,.CENTI.,.METRE.);\n", 0.01, 1.0},
};

// EXPECT_DOUBLE_EQ allows a few units of rounding, which products such as 25.4 × 0.001 need.
TEST(Model, UnitFactorsOfTheProject) {
  auto schema = schemaNamed("IFC4_ADD2.exp");
  for (const UnitCase& c : kUnitCases) {
    SCOPED_TRACE(c.what);
    // One schema object serves every case. The header names IFC4 while the schema file is
    // IFC4_ADD2.
    auto model = Model::openText(ifcText("IFC4", c.data), schema);
    ASSERT_TRUE(model);
    EXPECT_DOUBLE_EQ(model->lengthUnitFactor(), c.length);
    EXPECT_DOUBLE_EQ(model->planeAngleUnitFactor(), c.angle);
  }
}

TEST(Model, ComplexInstancesReadEachAttributeFromItsPart) {
  // #1 is a complex instance made of two parts, each carrying only the attributes its own entity
  // declares. #2 is made of parts the schema does not know.
  auto model = Model::openText(ifcText("IFC4", "#1=(IFCNAMEDUNIT(*,.LENGTHUNIT.)IFCSIUNIT(.MILLI.,.METRE.));\n"
                                               "#2=(IFCFOO(1)IFCBAR(2));\n"),
                               schemaNamed("IFC4_ADD2.exp"));
  ASSERT_TRUE(model);
  InstanceSlot unit = model->findInstance(1);
  EXPECT_TRUE(model->isComplex(unit));
  // The combination resolves to the most specific entity of its parts, IfcSIUnit.
  EXPECT_EQ(model->schema()->entity(model->entityOf(unit)).name, "IfcSIUnit");
  // UnitType comes from the IFCNAMEDUNIT part, while Prefix and Name come from the IFCSIUNIT part.
  EXPECT_EQ(model->attribute(unit, "UnitType").enumeration(), "LENGTHUNIT");
  EXPECT_EQ(model->attribute(unit, "Prefix").enumeration(), "MILLI");
  EXPECT_EQ(model->attribute(unit, "Name").enumeration(), "METRE");
  // A complex instance whose parts the schema lacks has no entity.
  EXPECT_FALSE(model->entityOf(model->findInstance(2)).valid());
}

TEST(Model, MalformedParametersReadAsNoAttributes) {
  // Two hundred nested parentheses around one string go beyond the nesting limit.
  const std::string deep = std::string(200, '(') + "'n'" + std::string(200, ')');
  auto model = Model::openText(ifcText("IFC4", "#1=IFCWALL('a',,,);\n#2=IFCWALL('b',$,$,$,$,$,$,$,$);\n"
                                               "#3=IFCWALL('c',$," + deep + ",$,$,$,$,$,$);\n"),
                               schemaNamed("IFC4_ADD2.exp"));
  ASSERT_TRUE(model);
  // Empty parameters between commas cannot be parsed, so every attribute of #1 reads null and the
  // instance is marked as malformed.
  EXPECT_TRUE(model->attribute(model->findInstance(1), "GlobalId").isNull());
  EXPECT_TRUE(model->isMalformed(model->findInstance(1)));
  EXPECT_FALSE(model->isMalformed(model->findInstance(2)));
  EXPECT_EQ(model->attribute(model->findInstance(2), "GlobalId").string(), "b");
  // A value nested too deep is absent; the instance keeps its other attributes.
  EXPECT_FALSE(model->isMalformed(model->findInstance(3)));
  EXPECT_EQ(model->attribute(model->findInstance(3), "GlobalId").string(), "c");
  // The deep value is the third parameter, which is Name after GlobalId and OwnerHistory.
  EXPECT_TRUE(model->attribute(model->findInstance(3), "Name").isNull());
}

TEST(Model, StatementsLeftOutAreCountedByKindWithTheFirstNamed) {
  // ifcText puts the first statement on line 2.
  const std::string data =
      "#1=IFCWALL('a',$,$,$,$,$,$,$,$);\n"
      "#2=IFCNEWERTHING('t');\n"                                   // line 3: no product layout
      "#3=IFCNEWERPRODUCT('p',$,$,$,$,$,$);\n"                     // an unknown product: kept
      "#1=IFCSLAB('b',$,$,$,$,$,$,$,$);\n"                         // line 5: repeats #1
      "#5 IFCSLAB('s',$,$,$,$,$,$,$,$);\n"                         // repaired
      "#6=6=IFCSLAB();\n"                                          // line 7: unreadable
      "#7=IFCWALL('w',$,$,$,$,$,$,$,$);\n";
  auto model = Model::openText(ifcText("IFC4", data), schemaNamed("IFC4_ADD2.exp"));
  ASSERT_TRUE(model);
  // #2 counts as an unknown entity and the second #1 as a repeat. #6 is unreadable, while #3 and
  // the repaired #5 are not counted at all.
  const Model::SkippedStatements skipped = model->skippedStatements();
  EXPECT_EQ(skipped.unreadable, 1u);
  EXPECT_EQ(skipped.repeated, 1u);
  EXPECT_EQ(skipped.unknown_entity, 1u);
  EXPECT_EQ(skipped.total(), 3u);
  EXPECT_EQ(skipped.first_id, 2u);
  EXPECT_EQ(skipped.first_line, 3u);
  // The repeat is no instance at all; the repaired one is an instance like any other.
  EXPECT_EQ(ids(*model, model->extent(model->findEntity("IfcBuildingElement"))), (std::vector<std::uint64_t>{1, 5, 7}));
  EXPECT_EQ(model->attribute(model->findInstance(5), "GlobalId").string(), "s");
  // keyword() returns the entity keyword as written in the statement.
  EXPECT_EQ(model->keyword(model->findInstance(5)), "IFCSLAB");

  const auto clean = Model::openText(ifcText("IFC4", "#1=IFCWALL('a',$,$,$,$,$,$,$,$);\n"), schemaNamed("IFC4_ADD2.exp"));
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->skippedStatements().total(), 0u);
  // A first_line of 0 means nothing was left out, since real lines count from 1.
  EXPECT_EQ(clean->skippedStatements().first_line, 0u);
}

TEST(Model, HeaderItemsComeOnlyFromTheirOwnEntity) {
  // Parameters beyond an entity's own must not fill the next entity's items.
  struct Case {
    const char* what;
    const char* header;
    ifcengine::access::HeaderItem item;
    bool exists;
  };
  using ifcengine::access::HeaderItem;
  // Header items are taken by their position within their own header entity. FILE_NAME's seventh
  // parameter 'z' is the authorization. Its eighth parameter 'IFC4' must not become a schema
  // identifier, because that item belongs to FILE_SCHEMA, which is absent here.
  const Case cases[] = {
      {"a third FILE_DESCRIPTION parameter is no name", "FILE_DESCRIPTION(('d'),'2;1','n');", HeaderItem::kName, false},
      {"an eighth FILE_NAME parameter is no schema",
       "FILE_NAME('n','t',('a'),('o'),'p','s','z','IFC4');", HeaderItem::kSchemaIdentifiers, false},
      {"the seventh is the authorization", "FILE_NAME('n','t',('a'),('o'),'p','s','z','IFC4');",
       HeaderItem::kAuthorization, true},
      {"a second FILE_SCHEMA parameter is ignored", "FILE_SCHEMA(('IFC4'),'x');", HeaderItem::kSchemaIdentifiers, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With no schema the model reads only the header, which is all these cases need.
    auto model = Model::openText(std::string("ISO-10303-21;HEADER;") + c.header + "ENDSEC;DATA;ENDSEC;END-ISO-10303-21;",
                                 nullptr);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->headerText(c.item, 0).exists, c.exists);
    // The index picks one element within an item; no case supplies a second element, so index 1
    // never exists.
    EXPECT_FALSE(model->headerText(c.item, 1).exists);
  }
}

TEST(Model, ValuesKeepFullPrecisionAtTheLimitsOfTheirStoredForm) {
  // Values on both sides of what fits one stored word read back exactly.
  const std::string long_keyword(300, 'K');
  // Reals include negative zero and a subnormal. Integers sit on both sides of a boundary in both
  // signs, plus the 64-bit limits. #576460752303423488 refers to itself, and one typed value has a
  // 300-character keyword.
  auto model = Model::openText(
      ifcText("IFC4", "#1=IFCFOO(1.5,0.1,-0.,1.E300,-2.5E-310,288230376151711743,288230376151711744,"
                      "-288230376151711744,-288230376151711745,9223372036854775807,-9223372036854775808);\n"
                      "#576460752303423488=IFCFOO(#576460752303423488,#2,'x',.E.,IFCLABEL('y')," +
                      long_keyword + "(7),(1,(2,$),*));\n#2=IFCFOO();\n"),
      schemaNamed("IFC4_ADD2.exp"));
  ASSERT_TRUE(model);
  const Value p = model->parameters(model->findInstance(1));
  ASSERT_EQ(p.size(), 11u);
  const double reals[] = {1.5, 0.1, -0.0, 1e300, -2.5e-310};
  for (std::size_t i = 0; i < std::size(reals); ++i) {
    EXPECT_EQ(p[i].kind(), ValueKind::kReal) << i;
    // Comparing the bits tells -0.0 from 0.0, which a plain double comparison treats as equal, and
    // proves that no rounding occurred.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(p[i].real()), std::bit_cast<std::uint64_t>(reals[i])) << i;
  }
  const std::int64_t integers[] = {288230376151711743, 288230376151711744, -288230376151711744,
                                   -288230376151711745, INT64_MAX, INT64_MIN};
  for (std::size_t i = 0; i < std::size(integers); ++i) {
    // Every integer, including INT64_MIN, stays an integer; none turns into a real.
    EXPECT_EQ(p[5 + i].kind(), ValueKind::kInteger) << i;
    EXPECT_EQ(p[5 + i].integer(), integers[i]) << i;
  }

  const InstanceSlot big = model->findInstance(576460752303423488u);
  ASSERT_TRUE(big.valid());
  const Value q = model->parameters(big);
  ASSERT_EQ(q.size(), 7u);
  // The self-reference resolves back to the slot that holds it, even with an id this large.
  EXPECT_EQ(q[0].reference(), big);
  EXPECT_EQ(q[1].reference(), model->findInstance(2));
  EXPECT_EQ(q[2].string(), "x");
  EXPECT_EQ(q[3].enumeration(), "E");
  EXPECT_EQ(q[4].typeName(), "IFCLABEL");
  EXPECT_EQ(q[4].inner().string(), "y");
  EXPECT_EQ(q[5].typeName(), long_keyword);
  EXPECT_EQ(q[5].inner().integer(), 7);
  ASSERT_EQ(q[6].size(), 3u);
  // (1,(2,$),*) nests one list inside another: index 1 is the inner list, whose second element is
  // null, and the trailing '*' keeps kind kDerived.
  EXPECT_EQ(q[6][1][0].integer(), 2);
  EXPECT_TRUE(q[6][1][1].isNull());
  EXPECT_EQ(q[6][2].kind(), ValueKind::kDerived);
  // An empty parameter list reads as a list of size 0, not as null.
  EXPECT_EQ(model->parameters(model->findInstance(2)).size(), 0u);
}

TEST(Model, HeaderOnlyOpening) {
  // Opening with no schema indexes no instances and leaves every extent empty, but the header is
  // still read.
  auto model = Model::open(IFC2VEXL_SOURCE_DIR "/tests/fixtures/engine_small_ifc4.ifc", nullptr);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->instanceCount(), 0u);
  EXPECT_EQ(*model->headerText(ifcengine::access::HeaderItem::kSchemaIdentifiers, 0).text, "IFC4");
  EXPECT_TRUE(model->extent(model->findEntity("IfcProject")).empty());
  // A missing file gives a null model.
  EXPECT_FALSE(Model::open("/no/such/file.ifc", nullptr));
}

TEST(Model, ConcurrentReadersSeeTheSameValues) {
  // Many threads parse, resolve inverses and build extents of one model at once.
  std::string data;
  // Wall i gets id 10+2i and its own containment relation 11+2i, which refers back to the storey
  // #1.
  for (int i = 0; i < 2000; ++i) {
    data += "#" + std::to_string(10 + 2 * i) + "=IFCWALL('w" + std::to_string(i) + "',$,$,$,$,$,$,$,$);\n";
    data += "#" + std::to_string(11 + 2 * i) + "=IFCRELCONTAINEDINSPATIALSTRUCTURE('r',$,$,$,(#" + std::to_string(10 + 2 * i) + "),#1);\n";
  }
  auto model = Model::openText(ifcText("IFC4", "#1=IFCBUILDINGSTOREY('s',$,$,$,$,$,$,$,$,$);\n" + data),
                               schemaNamed("IFC4_ADD2.exp"));
  ASSERT_TRUE(model);
  std::vector<std::thread> threads;
  // Workers only count mismatches in an atomic, and the main thread checks the total once after
  // all threads have joined.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      auto walls = model->extent(model->findEntity("IfcWall"));
      if (walls.size() != 2000) ++mismatches;
      for (std::size_t k = 0; k < walls.size(); ++k) {
        // Each thread starts at a different wall, so the first reads of the threads overlap less.
        // For example, thread 3 starts at index 750 and wraps around past 1999 to 0.
        std::size_t i = (k + static_cast<std::size_t>(t) * 250) % walls.size();
        if (model->attribute(walls[i], "GlobalId").string() != "w" + std::to_string(i)) ++mismatches;
        auto relations = model->inverse(walls[i], "ContainedInStructure");
        // Walls come in file order, so walls[i] has GlobalId "w"+i, and its single relation has id
        // 11+2i; for i = 5 that is #21.
        if (relations.size() != 1 || model->stepId(relations[0]) != 11 + 2 * i) ++mismatches;
      }
      // The storey's inverse must collect all 2000 relations in every thread.
      if (model->inverse(model->findInstance(1), "ContainsElements").size() != 2000) ++mismatches;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
