/*
 * Checks the records behind the data file in isolation. An element's id is the model id, "-" and
 * the digest of its GlobalId. A property's id is the XOR of the digests of its name, set name and
 * type name, which xorDigests rebuilds from Sha1Digest bytes for comparison. Because of that XOR,
 * swapping any two texts keeps the id, and two equal texts cancel. The tests also cover
 * DistinctPropertySet keeping the first record per id, the byte-array XOR helper, and
 * OrderedPropertyMap keeping insertion order and refusing a repeated key.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/errors.h"
#include "common/identifier_digest.h"
#include "export_data/byte_array_extensions.h"
#include "export_data/ifc_data_exporter_json.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

using Element = IfcDataExporterJson::Element;
using Property = IfcDataExporterJson::Property;
using Extensions::ByteArrayExtensions;

// A fixed model id, so that every element id below can be predicted.
const std::string kModelId = IdentifierDigest("house");

TEST(DataRecords, ElementIdIsModelIdHyphenDigestOfGlobalId) {
  const Element element(kModelId, "2O2Fr$t4X7Zf8NOew3FLOH");
  EXPECT_EQ(element.Id(), kModelId + "-" + IdentifierDigest("2O2Fr$t4X7Zf8NOew3FLOH"));
  // Two calls returning one address shows that Id hands back a stored string rather than building
  // a new one each time.
  EXPECT_EQ(&element.Id(), &element.Id());  // computed once and kept
  const Element empty(kModelId, "");        // the empty GlobalId still has a digest
  EXPECT_EQ(empty.Id(), kModelId + "-da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // 40 hex digits of model id, the hyphen and 40 hex digits of digest give 81 characters.
  EXPECT_EQ(empty.Id().size(), 81u);
}

// The accumulator starts at zero, which XOR leaves unchanged, so the result is the XOR of all the
// digests in any order, and one text alone gives its own digest.
std::string xorDigests(std::initializer_list<std::string_view> texts) {
  Sha1Bytes acc{};
  Sha1Digest digest;
  for (std::string_view t : texts) {
    const Sha1Bytes d = digest.Bytes(t);
    for (std::size_t i = 0; i < acc.size(); ++i) acc[i] ^= d[i];
  }
  return ToLowerHex(acc.data(), acc.size());
}

TEST(DataRecords, PropertyIdSymmetricAndCancelling) {
  const Property abt("A", "B", "T");
  EXPECT_EQ(abt.Id(), xorDigests({"A", "B", "T"}));
  EXPECT_EQ(abt.Id().size(), 40u);

  const Property bat("B", "A", "T");
  const Property tba("T", "B", "A");
  EXPECT_EQ(bat.Id(), abt.Id());
  EXPECT_EQ(tba.Id(), abt.Id());
  // Property equality goes by Id alone, so records with swapped texts compare equal.
  EXPECT_EQ(abt, bat);  // equal by id although the texts differ
  // CombinedName is set name, " - ", name; it follows the texts as given, so equal ids can still
  // have different combined names.
  EXPECT_EQ(abt.CombinedName(), "B - A");
  EXPECT_EQ(bat.CombinedName(), "A - B");

  const Property aat("A", "A", "T");
  const Property bbt("B", "B", "T");
  // d(A) ^ d(A) ^ d(T) leaves d(T), so ("A","A","T") and ("B","B","T") share an id and a hash;
  // three equal texts leave one digest, as ("X","X","X") shows.
  EXPECT_EQ(aat.Id(), IdentifierDigest("T"));  // equal name and set name cancel
  EXPECT_EQ(aat, bbt);
  EXPECT_EQ(aat.GetHashCode(), bbt.GetHashCode());
  EXPECT_EQ(Property("X", "X", "X").Id(), IdentifierDigest("X"));

  // A property and a quantity of one name and type differ by set name.
  EXPECT_NE(Property("Area", "Pset", "IfcQuantityArea").Id(), Property("Area", "Quantities", "IfcQuantityArea").Id());
  EXPECT_EQ(Property("Area", "Quantities", "IfcQuantityArea").CombinedName(), "Quantities - Area");
}

TEST(DataRecords, AbsentPropertyTextsCountAsEmpty) {
  const Property absent(std::nullopt, std::nullopt, "IfcPropertySingleValue");
  const Property empty("", "", "IfcPropertySingleValue");
  // An absent text is digested as the empty string, yet the record still reports it as absent
  // rather than "".
  EXPECT_EQ(absent.Id(), empty.Id());
  EXPECT_EQ(absent.CombinedName(), " - ");
  EXPECT_FALSE(absent.Name().has_value());  // the record keeps the text absent
}

TEST(DataRecords, PropertyNeverEqualsNull) {
  const Property p("A", "B", "T");
  // Equals takes a pointer, and a null pointer compares unequal instead of being dereferenced.
  EXPECT_FALSE(p.Equals(nullptr));
  EXPECT_TRUE(p.Equals(&p));
}

TEST(DataRecords, DistinctPropertySetKeepsFirstRecordPerId) {
  IfcDataExporterJson::DistinctPropertySet set;
  // Offer returns the id under which the texts are now kept; ("ab","c") and ("a","bc") differ
  // because each text is digested on its own, not joined first.
  EXPECT_EQ(set.Offer("ab", "c", "T"), Property("ab", "c", "T").Id());
  EXPECT_EQ(set.Offer("a", "bc", "T"), Property("a", "bc", "T").Id());  // texts that only join alike
  // XOR makes ("c","ab") the same id as ("ab","c"), so no record is added and the stored one keeps
  // its order of texts.
  EXPECT_EQ(set.Offer("c", "ab", "T"), Property("ab", "c", "T").Id());  // same id, other texts
  EXPECT_EQ(set.Offer("ab", "c", "T"), Property("ab", "c", "T").Id());  // offered before
  // Add of a record with an absent name and a later Offer with "" meet on one id, so the set ends
  // with three records.
  EXPECT_EQ(set.Add(Property(std::nullopt, "P", "T")), Property("", "P", "T").Id());
  EXPECT_EQ(set.Offer("", "P", "T"), Property("", "P", "T").Id());
  ASSERT_EQ(set.Records().size(), 3u);
  EXPECT_EQ(set.Records()[0].CombinedName(), "c - ab");
  EXPECT_EQ(set.Records()[1].CombinedName(), "bc - a");
  EXPECT_FALSE(set.Records()[2].Name().has_value());  // the first record of an id stays
}

TEST(DataRecords, ByteArrayXor) {
  EXPECT_TRUE(ByteArrayExtensions::XOR(std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{}).empty());
  const std::vector<std::uint8_t> a{0x0F, 0xF0, 0xAA};
  const std::vector<std::uint8_t> b{0xFF, 0xF0, 0x55};
  EXPECT_EQ(ByteArrayExtensions::XOR(a, b), (std::vector<std::uint8_t>{0xF0, 0x00, 0xFF}));
  // XOR returns a new vector and leaves both inputs as they were.
  EXPECT_EQ(a, (std::vector<std::uint8_t>{0x0F, 0xF0, 0xAA}));  // inputs unchanged
  try {
    // Lengths 20 and 19 throw ArgumentError before any byte is combined.
    ByteArrayExtensions::XOR(std::vector<std::uint8_t>(20), std::vector<std::uint8_t>(19));
    FAIL() << "arrays of different lengths were combined";
  } catch (const ArgumentError& error) {
    EXPECT_STREQ(error.what(), "Both arrays should have the same length.");
  }
}

TEST(DataRecords, PropertyMapKeepsInsertionOrderAndRefusesRepeats) {
  OrderedPropertyMap map;
  // Forty keys go in from "k40" down to "k1", so iteration order that differs from key order shows
  // that insertion order is kept.
  for (int i = 40; i > 0; --i) map.Add("k" + std::to_string(i), std::string("v"));  // past the index size
  map.Add("b", std::monostate{});
  map.Add("a", std::string("x"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  EXPECT_EQ(keys.front(), "k40");
  EXPECT_EQ(keys[40], "b");
  EXPECT_EQ(keys[41], "a");
  EXPECT_TRUE(map.ContainsKey("k1"));
  EXPECT_FALSE(map.ContainsKey("K1"));  // keys are case-sensitive
  ASSERT_NE(map.Find("a"), nullptr);
  EXPECT_EQ(std::get<std::string>(*map.Find("a")), "x");
  // A key already present throws ArgumentError instead of overwriting its value.
  EXPECT_THROW(map.Add("k7", std::string()), ArgumentError);
}

}  // namespace
}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
