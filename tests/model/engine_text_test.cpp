// Text at the engine boundary: UTF-8 and UTF-16 both ways, absent versus empty, and blankness
// in the Unicode sense.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/engine_text.h"

namespace EngineText = Tolvar::Vexl::IFC::Implementations::IFC::EngineText;

namespace {

TEST(EngineText, RoundTripsEveryPlaneAndKeepsAbsentApartFromEmpty) {
  const std::string texts[] = {"", "IfcWall", "Bürogebäude", "住宅", "\xF0\x9F\x8F\xA0 house"};
  for (const std::string& text : texts) {
    const std::u16string wide = EngineText::ToUtf16(text);
    EXPECT_EQ(EngineText::FromUtf16(wide.c_str()), text);
  }
  EXPECT_EQ(EngineText::ToUtf16("\xF0\x9F\x8F\xA0").size(), 2u);  // a surrogate pair
  EXPECT_EQ(EngineText::FromUtf16(nullptr), std::nullopt);
  EXPECT_EQ(EngineText::FromUtf16(u""), std::string());
}

TEST(EngineText, MalformedInputBecomesReplacementCharacters) {
  EXPECT_EQ(EngineText::ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(EngineText::ToUtf16("\xE4\xBD"), u"\uFFFD\uFFFD");  // truncated sequence
  const char16_t lone_surrogate[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(EngineText::FromUtf16(lone_surrogate), "x\xEF\xBF\xBDy");
}

// A path keeps every byte: what is not valid UTF-8 goes as U+DC00 plus the byte.
TEST(EngineText, PathsKeepBytesThatAreNotUtf8AsLoneLowSurrogates) {
  struct Case {
    const char* path;
    std::u16string wide;
  };
  const Case cases[] = {
      {"/m/Bürogebäude.ifc", u"/m/Bürogebäude.ifc"},               // valid UTF-8 as by ToUtf16
      {"/m/\xF0\x9F\x8F\xA0.ifc", u"/m/\U0001F3E0.ifc"},            // a surrogate pair
      {"caf\xE9.ifc", u"caf\xDCE9.ifc"},                              // Latin-1
      {"\xE4\xBD", u"\xDCE4\xDCBD"},                                 // a truncated sequence
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},                        // an encoded surrogate is no UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(EngineText::PathToUtf16(c.path), c.wide) << c.path;
}

TEST(EngineText, BlankMeansAbsentEmptyOrUnicodeWhiteSpaceOnly) {
  struct Case {
    std::optional<std::string> text;
    bool blank;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"", true},
      {"   ", true},
      {"\t\r\n", true},
      {"\xC2\xA0\xE2\x80\x83\xE3\x80\x80", true},  // no-break space, em space, ideographic space
      {" x ", false},
      {"\xE2\x80\x8B", false},  // zero-width space is no white space
  };
  for (const Case& c : cases) EXPECT_EQ(EngineText::IsBlank(c.text), c.blank) << c.text.value_or("(absent)");
}

}  // namespace
