#include "export_data/json_text_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <sstream>
#include <streambuf>

#include "common/errors.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

std::string written(std::string_view text) {
  std::ostringstream out;
  JsonTextWriter writer(out);
  writer.writeStringValue(text);
  writer.flush();
  return out.str();
}

// Every row of the escaping table, one case each; the input is UTF-8.
TEST(JsonTextWriter, EscapingTable) {
  struct Case { std::string_view input; std::string_view output; const char* what; };
  const Case cases[] = {
      {"plain text 0-9 A-Z a-z ~ / ! # $ % ( ) * , - . : ; = ? @ [ ] ^ _ { | }",
       "\"plain text 0-9 A-Z a-z ~ / ! # $ % ( ) * , - . : ; = ? @ [ ] ^ _ { | }\"",
       "printable ASCII is copied, the solidus included"},
      {"", "\"\"", "empty text"},
      {"\"", "\"\\u0022\"", "quotation mark as \\u0022, never \\\""},
      {"&'+<>`", "\"\\u0026\\u0027\\u002B\\u003C\\u003E\\u0060\"", "the six HTML-sensitive characters, upper-case hex"},
      {"\\", "\"\\\\\"", "backslash"},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\"", "the five short escapes"},
      {std::string_view("\0\x01\x0B\x1F\x7F", 5), "\"\\u0000\\u0001\\u000B\\u001F\\u007F\"",
       "other controls and DEL"},
      {"\xC3\xA9", "\"\\u00E9\"", "U+00E9, two UTF-8 bytes"},
      {"\xE2\x82\xAC", "\"\\u20AC\"", "U+20AC, three bytes"},
      {"\xEF\xBF\xBF", "\"\\uFFFF\"", "U+FFFF, highest BMP code point"},
      {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\"", "U+1F600 as a surrogate pair"},
      {"\xF4\x8F\xBF\xBF", "\"\\uDBFF\\uDFFF\"", "U+10FFFF, highest code point"},
      {"a\xC3\xA9z", "\"a\\u00E9z\"", "escape between plain runs"},
      // Surrogates in three-byte form, as a pass-through of UTF-16 gives them.
      {"\xED\xA0\xBD", "\"\\uFFFD\"", "lone high surrogate"},
      {"\xED\xB8\x80", "\"\\uFFFD\"", "lone low surrogate"},
      {"\xED\xA0\xBD\xED\xB8\x80", "\"\\uD83D\\uDE00\"", "high then low surrogate form a pair"},
      {"\xED\xB8\x80\xED\xA0\xBD", "\"\\uFFFD\\uFFFD\"", "low then high: two lone surrogates"},
      {"\xED\xA0\xBDx", "\"\\uFFFDx\"", "high surrogate followed by ASCII"},
      // Bytes that are not UTF-8: one U+FFFD per maximal invalid subpart.
      {"\x80", "\"\\uFFFD\"", "stray continuation byte"},
      {"\xC3", "\"\\uFFFD\"", "truncated two-byte sequence at the end"},
      {"\xE2\x82z", "\"\\uFFFDz\"", "truncated three-byte sequence before ASCII"},
      {"\xC0\xAF", "\"\\uFFFD\\uFFFD\"", "overlong form: both bytes invalid"},
      {"\xF5\x80", "\"\\uFFFD\\uFFFD\"", "lead byte beyond U+10FFFF"},
      {"\xF0\x9F\x98", "\"\\uFFFD\"", "truncated four-byte sequence is one subpart"},
      {"\xFF\xFE", "\"\\uFFFD\\uFFFD\"", "byte-order-mark bytes of UTF-16"},
  };
  for (const Case& c : cases) {
    const std::string out = written(c.input);
    EXPECT_EQ(out, c.output) << c.what;
    for (unsigned char b : out) EXPECT_TRUE(b >= 0x20 && b <= 0x7E) << c.what;
  }
}

TEST(JsonTextWriter, EscapedTextParsesBackToTheSameText) {
  const std::string text = "Wand \"T\\\xC3\xA9st\" <&> \xF0\x9F\x98\x80 \t\x01 end";
  EXPECT_EQ(nlohmann::json::parse(written(text)).get<std::string>(), text);
}

// Arbitrary bytes, cut anywhere: the output is always printable ASCII that parses as JSON, and its
// UTF-16 length agrees with utf16Length (each escape is one code unit).
TEST(JsonTextWriter, ArbitraryBytesGiveValidJson) {
  std::mt19937 random(7);
  const std::string_view pieces[] = {"a", "\"", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\xA0\xBD",
                                     "\xED\xB8\x80", "\x80", "\xFF", "\xC3", "\xF0\x9F", "\n", "<"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      if (random() % 4 == 0) {
        text.push_back(static_cast<char>(random() % 256));
      } else {
        text += pieces[random() % std::size(pieces)];
      }
    }
    const std::string out = written(text);
    for (unsigned char b : out) ASSERT_TRUE(b >= 0x20 && b <= 0x7E) << text;
    const std::string parsed = nlohmann::json::parse(out).get<std::string>();  // UTF-8 again
    std::size_t units = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\\') i += out[i + 1] == 'u' ? 5 : 1;
      ++units;
    }
    EXPECT_EQ(units - 2, utf16Length(text)) << text;
    EXPECT_EQ(utf16Length(parsed), utf16Length(text)) << text;
  }
}

// Texts longer than the buffer can hold escaped are escaped a piece at a time: a sequence that
// straddles a piece boundary must come out whole, at every offset around the boundaries.
TEST(JsonTextWriter, LongTextsEscapeSequencesAcrossPieceBoundaries) {
  struct Case { std::string_view input; std::string_view output; const char* what; };
  const Case cases[] = {
      {"\xED\xA0\xBD\xED\xB8\x80", "\\uD83D\\uDE00", "surrogate pair in three-byte form (six bytes)"},
      {"\xF0\x9F\x98\x80", "\\uD83D\\uDE00", "four-byte sequence"},
      {"\xE2\x82z", "\\uFFFDz", "truncated sequence"},
      {"\"", "\\u0022", "one ASCII escape"},
  };
  constexpr std::size_t kLength = 5000;  // above what the buffer holds at six bytes per byte
  for (const Case& c : cases) {
    for (std::size_t at : {std::size_t{0}, std::size_t{1017}, std::size_t{1020}, std::size_t{1023},
                           std::size_t{1024}, std::size_t{2047}, kLength - c.input.size()}) {
      const std::string before(at, 'a');
      const std::string after(kLength - at - c.input.size(), 'b');
      EXPECT_EQ(written(before + std::string(c.input) + after), "\"" + before + std::string(c.output) + after + "\"")
          << c.what << " at " << at;
    }
  }
}

// Ids and keys known to be plain are copied without a scan: same bytes as the scanning writer.
TEST(JsonTextWriter, PlainTextsWriteAsTheScanningWriterDoes) {
  EXPECT_TRUE(isPlainJsonText("e4a82aa3-0f ~/!#$%()*,-.:;=?@[]^_{|}"));
  for (std::string_view text : {"a<b", "\xC3\xA9", "tab\t", "\x7F", "back\\slash"}) {
    EXPECT_FALSE(isPlainJsonText(text)) << text;
  }
  const auto both = [](auto write) {
    std::ostringstream out;
    JsonTextWriter writer(out);
    writer.writeStartObject();
    write(writer);
    writer.writeEndObject();
    writer.flush();
    return out.str();
  };
  EXPECT_EQ(both([](JsonTextWriter& w) {
              w.writePlainPropertyName("k");
              w.writePlainStringValue("0123abcdef");
              w.writePlainPropertyName("");
              w.writePlainStringValue("");
            }),
            both([](JsonTextWriter& w) {
              w.writePropertyName("k");
              w.writeStringValue("0123abcdef");
              w.writePropertyName("");
              w.writeStringValue("");
            }));
}

TEST(JsonTextWriter, Utf16LengthCountsCodeUnits) {
  struct Case { std::string_view text; std::size_t units; };
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"\xC3\xA9", 1}, {"\xE2\x82\xAC", 1}, {"\xF0\x9F\x98\x80", 2},
      {"\xED\xA0\xBD\xED\xB8\x80", 2}, {"\xED\xA0\xBD", 1}, {"\xC0\xAF", 2}, {"\xF0\x9F\x98", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(JsonTextWriter, CompactLayoutWithCommasAndColons) {
  std::ostringstream out;
  JsonTextWriter writer(out);
  writer.writeStartObject();
  writer.writeEncodedPropertyName("a");
  writer.writeStartArray();
  writer.writeStringValue("x");
  writer.writeNullValue();
  writer.writeStartObject();
  writer.writeEndObject();
  writer.writeStartArray();
  writer.writeEndArray();
  writer.writeEndArray();
  writer.writePropertyName("k\xC3\xA9y");
  writer.writeNullValue();
  writer.writeEndObject();
  writer.flush();
  EXPECT_EQ(out.str(), R"({"a":["x",null,{},[]],"k\u00E9y":null})");
}

// A stream buffer that records the size of every piece handed to it and keeps only a count.
class RecordingBuffer : public std::streambuf {
 public:
  std::vector<std::size_t> pieces;
  std::size_t total = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override {
    pieces.push_back(static_cast<std::size_t>(count));
    total += static_cast<std::size_t>(count);
    return count;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) xsputn(nullptr, 1);
    return traits_type::not_eof(c);
  }
};

TEST(JsonTextWriter, HandsPiecesToTheStreamWhenNinetyPercentFull) {
  RecordingBuffer buffer;
  std::ostream stream(&buffer);
  JsonTextWriter writer(stream);
  writer.writeStartArray();
  for (int i = 0; i < 10'000; ++i) writer.writeStringValue("0123456789");
  writer.writeEndArray();
  EXPECT_LT(buffer.total, 10'000u * 13);  // the end has not been handed over yet
  writer.flush();
  EXPECT_EQ(buffer.total, 2 + 10'000u * 13 - 1);
  ASSERT_GT(buffer.pieces.size(), 2u);
  for (std::size_t i = 0; i + 1 < buffer.pieces.size(); ++i) {
    EXPECT_GE(buffer.pieces[i], JsonTextWriter::kFlushThreshold);
    EXPECT_LE(buffer.pieces[i], JsonTextWriter::kBufferSize);
  }
}

TEST(JsonTextWriter, StreamFailureIsReported) {
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  JsonTextWriter writer(out);
  writer.writeStringValue("x");
  EXPECT_THROW(writer.flush(), IOError);
}

// Writes into a stream that only counts bytes, so the longest texts need no second copy.
struct CountingStream {
  RecordingBuffer buffer;
  std::ostream stream{&buffer};
};

TEST(JsonTextWriter, LengthLimitsOfValuesAndNames) {
  const std::size_t limit = kMaximumJsonTextLength;
  ASSERT_EQ(limit, 166'666'666u);
  std::string text(limit, 'a');
  {
    CountingStream out;
    JsonTextWriter writer(out.stream);
    writer.writeStringValue(text);  // exactly at the limit: written
    writer.flush();
    EXPECT_EQ(out.buffer.total, limit + 2);
  }
  text.push_back('a');
  {
    CountingStream out;
    JsonTextWriter writer(out.stream);
    try {
      writer.writeStringValue(text);
      FAIL() << "a value above the limit was written";
    } catch (const ArgumentError& error) {
      EXPECT_STREQ(error.what(), "The JSON value of length 166666667 is too large and not supported.");
    }
    try {
      writer.writePropertyName(text);
      FAIL() << "a name above the limit was written";
    } catch (const ArgumentError& error) {
      EXPECT_STREQ(error.what(), "The JSON property name of length 166666667 is too large and not supported.");
    }
    writer.flush();
    EXPECT_EQ(out.buffer.total, 0u);  // nothing of a refused text reaches the stream
  }
  // The limit counts UTF-16 code units, not bytes: 166,666,667 bytes of two-byte characters
  // (and one ASCII byte) are far fewer code units.
  text.assign(limit - 1, '\0');
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) text[i] = '\xC3', text[i + 1] = '\xA9';
  text.back() = 'a';
  text.append("ab");
  ASSERT_GT(text.size(), limit);
  {
    CountingStream out;
    JsonTextWriter writer(out.stream);
    EXPECT_NO_THROW(writer.writePropertyName(text));
  }
}

}  // namespace
}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
