// The ISO 10303-21 reader: parameter forms, string decodings, exchange structure, bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ifcengine/step/parameter_parser.h"
#include "ifcengine/step/step_file.h"
#include "ifcengine/step/string_decoder.h"

namespace {

using ifcengine::step::Node;
using ifcengine::step::NodeKind;

// Renders parsed nodes back as compact text, to compare parses by one string.
std::string render(std::string_view text, const std::vector<Node>& nodes, std::size_t index) {
  const Node& n = nodes[index];
  switch (n.kind) {
    case NodeKind::kNull: return "$";
    case NodeKind::kDerived: return "*";
    // b holds the integer's bits, so the cast to int64 restores negative values.
    case NodeKind::kInteger: return "i" + std::to_string(static_cast<std::int64_t>(n.b));
    case NodeKind::kReal: {
      double value;
      // For reals, b holds the bits of the double, and memcpy reads them back without a
      // type-punning cast.
      std::memcpy(&value, &n.b, sizeof value);
      char buffer[64];
      // %g keeps six significant digits, so 123456789012345678901 renders as r1.23457e+20 and -0.
      // renders as r-0.
      std::snprintf(buffer, sizeof buffer, "r%g", value);
      return buffer;
    }
    // Enumerations, strings and binaries are spans of the source text: b is the offset and a the
    // length. Text is therefore kept raw, doubled quotes included.
    case NodeKind::kEnumeration: return "." + std::string(text.substr(n.b, n.a)) + ".";
    case NodeKind::kString: return "'" + std::string(text.substr(n.b, n.a)) + "'";
    case NodeKind::kBinary: return "\"" + std::string(text.substr(n.b, n.a)) + "\"";
    case NodeKind::kReference: return "#" + std::to_string(n.b);
    case NodeKind::kList: {
      std::string out = "(";
      // A list's children lie at consecutive node indices starting at b, and a counts them.
      for (std::uint32_t k = 0; k < n.a; ++k) out += (k ? "," : "") + render(text, nodes, n.b + k);
      return out + ")";
    }
    // The keyword spans name_length bytes from b, and a indexes the inner parameter list, which
    // renders its own parentheses.
    case NodeKind::kTyped: return std::string(text.substr(n.b, n.name_length)) + render(text, nodes, n.a);
  }
  // Reached only for a kind value outside the enumeration.
  return "?";
}

struct ParameterCase {
  const char* what;
  const char* text;
  const char* expected;  // rendering, or null when the parse must fail
};

// A null expected value marks a parse that must fail. An integer too large for 64 bits becomes a
// real, and parts placed side by side need complex mode.
const ParameterCase kParameterCases[] = {
    {"empty list", "()", "()"},
    {"null and derived", "($,*)", "($,*)"},
    {"integers with signs", "(0,-12,+7)", "(i0,i-12,i7)"},
    {"reals with exponents and bare points", "(1.E-5,-0.,2.5,3.,1.5E+3)", "(r1e-05,r-0,r2.5,r3,r1500)"},
    {"integer beyond 64 bits becomes real", "(123456789012345678901)", "(r1.23457e+20)"},
    {"enumerations and logicals", "(.T.,.F.,.U.,.ELEMENT.)", "(.T.,.F.,.U.,.ELEMENT.)"},
    {"string with doubled quote kept raw", "('it''s')", "('it''s')"},
    {"string holding a comma, parenthesis and semicolon", "('a,b);c')", "('a,b);c')"},
    {"string after \\S\\ quote", "('x\\S\\'y')", "('x\\S\\'y')"},
    {"binary", "(\"0FF\")", "(\"0FF\")"},
    {"references", "(#1,#23)", "(#1,#23)"},
    {"nested lists", "((1,2),((3)),())", "((i1,i2),((i3)),())"},
    {"typed parameters", "(IFCLABEL('x'),IFCLENGTHMEASURE(2.5))", "(IFCLABEL('x'),IFCLENGTHMEASURE(r2.5))"},
    {"typed in list", "((IFCINTEGER(1),IFCREAL(2.)))", "((IFCINTEGER(i1),IFCREAL(r2)))"},
    {"parts of a complex instance need commas outside complex mode", "(IFCA(1)IFCB(2))", nullptr},
    {"blanks, line breaks and comments between tokens", "( 1 ,\n/* c */ #2 /**/ )", "(i1,#2)"},
    {"missing value between commas", "(1,,2)", nullptr},
    {"trailing comma", "(1,)", nullptr},
    {"unterminated string", "('abc)", nullptr},
    {"unbalanced list", "((1,2)", nullptr},
    {"typed without parameters", "(IFCLABEL)", nullptr},
    {"stray character", "(1,@)", nullptr},
    {"reference without digits", "(#)", nullptr},
    {"not a list", "1,2", nullptr},
};

// Because each case is rendered from node 0, every parse must replace what the reused nodes and
// scratch held before.
TEST(ParameterParser, ParsesEveryParameterForm) {
  ifcengine::step::ParserScratch scratch;
  std::vector<Node> nodes;
  for (const ParameterCase& c : kParameterCases) {
    SCOPED_TRACE(c.what);
    std::string_view text = c.text;
    // The range 0 to size covers the outer parentheses, which the parser expects at both ends.
    bool ok = ifcengine::step::parseParameterList(text, 0, text.size(), nodes, scratch);
    if (!c.expected) {
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(render(text, nodes, 0), c.expected);
  }
}

TEST(ParameterParser, AnAttributeNestedTooDeepIsAbsentAndTheOthersStay) {
  using ifcengine::step::kMaxDepth;
  const auto nested = [](std::size_t depth, std::string_view inner) {
    return std::string(depth, '(') + std::string(inner) + std::string(depth, ')');
  };
  struct Case {
    const char* what;
    std::string text;
    bool complex;
    std::optional<std::string> expected;  // none: the parse must fail
  };
  // A subtree deeper than kMaxDepth becomes $ while the attributes around it stay. Parentheses
  // inside strings, binaries and comments are not counted while the parser skips ahead. A list
  // that is never closed fails the whole parse.
  const Case cases[] = {
      {"just within the limit", nested(kMaxDepth, "1"), false, nested(kMaxDepth, "i1")},
      {"a name nested 200 deep between two attributes", "(1," + nested(200, "'W'") + ",'x')", false, "(i1,$,'x')"},
      {"a hundred thousand deep, with strings, binaries and comments holding parentheses",
       "(" + nested(100000, "'(',\"0F\",/* ) */'))'") + ",2)", false, "($,i2)"},
      {"inside a typed value", "(IFCLABEL" + nested(200, "1") + ",3)", false, "($,i3)"},
      {"in a part of a complex instance", "(IFCA(1," + nested(200, "1") + ")IFCB(2))", true, "(IFCA(i1,$),IFCB(i2))"},
      {"too deep and never closed", "(1," + std::string(200, '(') + ")", false, std::nullopt},
  };
  ifcengine::step::ParserScratch scratch;
  std::vector<Node> nodes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In complex mode, parts placed side by side are accepted and render as a list of typed parts.
    const bool ok = ifcengine::step::parseParameterList(c.text, 0, c.text.size(), nodes, scratch, c.complex);
    if (!c.expected) {
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(render(c.text, nodes, 0), *c.expected);
  }
}

struct StringCase {
  const char* what;
  const char* raw;
  const char* utf8;
};

const StringCase kStringCases[] = {
    {"plain ASCII", "Wall 1", "Wall 1"},
    {"doubled quote", "it''s", "it's"},
    {"doubled backslash", "C:\\\\dir", "C:\\dir"},
    {"\\X\\ ISO 8859-1 byte", "gr\\X\\FC\\X\\DFe", "gr\xC3\xBC\xC3\x9F" "e"},
    {"\\X2\\ UTF-16 run", "\\X2\\00E400F6\\X0\\x", "\xC3\xA4\xC3\xB6x"},
    {"\\X2\\ surrogate pair", "\\X2\\D83DDE00\\X0\\", "\xF0\x9F\x98\x80"},
    {"\\X2\\ lone surrogate", "\\X2\\D83D\\X0\\", "\xEF\xBF\xBD"},
    {"\\X4\\ UTF-32 run", "\\X4\\0001F6000000004B\\X0\\", "\xF0\x9F\x98\x80K"},
    {"\\S\\ upper half", "\\S\\D", "\xC3\x84"},
    {"\\S\\ with a quote", "\\S\\'", "\xC2\xA7"},
    {"\\P?\\ alphabet switch is dropped", "\\PA\\\\S\\D", "\xC3\x84"},
    {"raw UTF-8 stays", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"raw Shift-JIS read as ISO 8859-1", "\x93\xFA\x96\x7B", "\xC2\x93\xC3\xBA\xC2\x96{"},
    {"truncated UTF-8 read as ISO 8859-1", "a\xE2\x82", "a\xC3\xA2\xC2\x82"},
    {"line break kept", "a\r\nb", "a\r\nb"},
    {"malformed escape kept", "\\X\\G1\\Q", "\\X\\G1\\Q"},
    {"unterminated \\X2\\", "\\X2\\00E4", "\xC3\xA4"},
};

TEST(StringDecoder, DecodesEveryEncoding) {
  for (const StringCase& c : kStringCases) {
    SCOPED_TRACE(c.what);
    std::string out;
    ifcengine::step::decodeStepString(c.raw, out);
    EXPECT_EQ(out, c.utf8);
  }
}

// Gives IFCWALL type 1 and every other keyword type 2. A complex instance gets its part count plus
// 10, so two parts give 12.
class CountingResolver : public ifcengine::step::TypeResolver {
 public:
  std::uint32_t resolve(std::string_view keyword) override { return keyword == "IFCWALL" ? 1 : 2; }
  std::uint32_t resolveComplex(const std::vector<std::string_view>& keywords) override {
    return static_cast<std::uint32_t>(keywords.size()) + 10;
  }
  // The resolver holds no state, so a clone is simply a new instance.
  std::unique_ptr<TypeResolver> clone() const override { return std::make_unique<CountingResolver>(); }
};

std::unique_ptr<ifcengine::step::StepFile> openText(std::string_view text, bool index,
                                                    ifcengine::step::OpenError* error = nullptr) {
  CountingResolver resolver;
  // With index false no resolver is passed: only the header is read and records stay empty.
  return ifcengine::step::StepFile::open(ifcengine::step::MappedFile::fromText(text), index ? &resolver : nullptr, error);
}

const char kValidFile[] =
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
    "FILE_NAME('a.ifc','2024-01-01T00:00:00',('Author'),('Org'),'pre','sys','auth');\n"
    "FILE_SCHEMA(('IFC4'));\n"
    "ENDSEC;\n"
    "DATA;\n"
    "#10=IFCWALL('a;b',$,(#20,#30));\n"
    "/* comment */ #20 = IFCSLAB('it''s');\n"
    "#30=(IFCA(1)IFCB('x)'));\n"
    "ENDSEC;\n"
    "DATA;\n"
    "#5=IFCWALL(\"0F\");\n"
    "ENDSEC;\n"
    "END-ISO-10303-21;\n";

TEST(StepFile, IndexesEveryInstanceOfEveryDataSection) {
  auto file = openText(kValidFile, true);
  ASSERT_TRUE(file);
  const auto& records = file->records();
  // Records from both DATA sections come in file order, giving slots 0 to 3.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].type, 1u);
  EXPECT_EQ(records[1].type, 2u);
  EXPECT_EQ(records[2].type, 12u | ifcengine::step::kComplexFlag);
  // findSlot maps a STEP id to its slot and returns -1 for an id that has no instance; idOf maps a
  // slot back to its id.
  EXPECT_EQ(file->findSlot(20), 1);
  EXPECT_EQ(file->findSlot(5), 3);
  EXPECT_EQ(file->findSlot(6), -1);
  EXPECT_EQ(file->idOf(2), 30u);
  EXPECT_EQ(file->skippedCount(), 0u);
  ASSERT_EQ(file->header().size(), 3u);
  EXPECT_EQ(file->header()[1].keyword, "FILE_NAME");
}

// Each case is opened both with and without indexing, and both must find the same three header
// entities.
TEST(StepFile, TheSignatureIsFoundAfterStrayBytesAndMayBeRepeated) {
  const std::string valid = kValidFile;
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + valid},
      {"blank lines, as many as they are", std::string(5000, '\n') + valid},
      {"a stray byte", "x" + valid},
      {"an end-of-file byte and a NUL", std::string("\x1a\0", 2) + valid},
      {"the signature twice", "ISO-10303-21;\n" + valid},
      {"the signature three times on one line", "ISO-10303-21; ISO-10303-21 ;" + valid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool index : {true, false}) {
      auto file = openText(c.text, index);
      ASSERT_TRUE(file);
      EXPECT_EQ(file->header().size(), 3u);
      EXPECT_EQ(file->records().size(), index ? 4u : 0u);
    }
  }
}

TEST(StepFile, SparseIdsAndRepeatedIds) {
  std::string text = std::string(kValidFile);
  // An id far above the others is found all the same, and a second #10 takes the place of #20.
  text.replace(text.find("#5="), 3, "#9000000000=");
  text.replace(text.find("#20 ="), 5, "#10 =");
  auto file = openText(text, true);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->findSlot(9000000000ull), 3);
  EXPECT_EQ(file->findSlot(10), 0);  // the first of the two keeps the id
  EXPECT_EQ(file->skippedCount(), 1u);
  EXPECT_EQ(file->skipped().repeated, 1u);
  EXPECT_EQ(file->records()[1].type, ifcengine::step::kRepeatedType);
  EXPECT_EQ(file->lineOf(file->skipped().first), 9u);
}

TEST(StepFile, BrokenStatementsAreSkippedOrRepairedAndTheRestIsRead) {
  struct Case {
    const char* what;
    const char* statement;  // put before #20, at the start of line 9
    std::uint64_t id;       // 0: skipped
  };
  const Case cases[] = {
      {"no id", "#=IFCWALL();", 0},
      {"no '=' after the id", "#11 IFCWALL();", 11},
      {"no '=' and no blank", "#11IFCWALL();", 11},
      {"no '#' before the id", "11=IFCWALL();", 11},
      {"neither '#' nor '='", "11 IFCWALL();", 0},
      {"a second '=' in place of a digit of the id", "#2=5=IFCWALL();", 0},
      {"a keyword that starts with a digit", "#11=5IFCWALL();", 0},
      {"no parameter list", "#11=IFCWALL;", 0},
      {"an id of more than 19 digits", "#12345678901234567890=IFCWALL();", 0},
      {"a bare word", "GARBAGE;", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = kValidFile;
    const std::size_t at = text.find("/* comment */ #20");
    text.insert(at, c.statement);
    auto file = openText(text, true);
    ASSERT_TRUE(file);
    // A repaired statement adds a record, which moves #20 from slot 1 to slot 2.
    EXPECT_EQ(file->records().size(), c.id ? 5u : 4u);
    EXPECT_EQ(file->findSlot(20), c.id ? 2 : 1);  // the statement after it is read
    if (c.id) {
      EXPECT_EQ(file->skippedCount(), 0u);
      EXPECT_EQ(file->repairedCount(), 1u);
      EXPECT_EQ(file->findSlot(c.id), 1);
      EXPECT_EQ(file->idOf(1), c.id);
      EXPECT_EQ(file->records()[1].type, 1u);
      EXPECT_EQ(text.substr(file->bodyBegin(1), 7), "IFCWALL");
    } else {
      EXPECT_EQ(file->skipped().unreadable, 1u);
      // skipped().first is the byte offset of the statement, and lineOf turns it into a line
      // number counted from 1.
      EXPECT_EQ(file->skipped().first, at);
      EXPECT_EQ(file->lineOf(at), 9u);
      EXPECT_EQ(file->repairedCount(), 0u);
    }
  }
}

struct BadFileCase {
  const char* what;
  std::string text;
  ifcengine::step::OpenError error;
};

TEST(StepFile, RefusesWhatIsNoCompleteExchangeStructure) {
  using ifcengine::step::OpenError;
  std::string valid = kValidFile;
  // Blank lines before the signature are skipped without limit, but 2048 other bytes make the file
  // kNotStep. A missing DATA section is kNoData, and any cut before the end keyword is kTruncated.
  const BadFileCase cases[] = {
      {"empty", "", OpenError::kNotStep},
      {"not STEP", "hello world", OpenError::kNotStep},
      {"no DATA section", "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC4'));ENDSEC;END-ISO-10303-21;", OpenError::kNoData},
      {"no end keyword", valid.substr(0, valid.find("END-ISO")), OpenError::kTruncated},
      {"cut inside an instance", valid.substr(0, valid.find("IFCSLAB") + 5), OpenError::kTruncated},
      {"cut inside the header", valid.substr(0, 60), OpenError::kTruncated},
      {"the signature only after 2 KiB of other bytes", std::string(2048, 'x') + valid, OpenError::kNotStep},
      {"only the end keyword", "END-ISO-10303-21;", OpenError::kNotStep},
      {"binary bytes and a cut signature", std::string("\x7f" "ELF\2\1\1\0\0\0", 10) + "ISO-10303", OpenError::kNotStep},
  };
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool index : {true, false}) {
      OpenError error = OpenError::kNone;
      // The same error is reported whether or not instances are indexed.
      EXPECT_FALSE(openText(c.text, index, &error));
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(StepFile, LargeFilesIndexedByThreadsMatchTheFileOrder) {
  // Big enough for the parallel index. Most strings end in ";\n#..." so that split points
  // searched from the middle of the file land inside a string and must be mended.
  std::string text = "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC4'));ENDSEC;DATA;\n";
  const std::size_t count = 200000;
  const std::string filler(100, 'x');
  for (std::size_t i = 0; i < count; ++i) {
    text += "#" + std::to_string(i + 1) + "=IFCWALL('" + filler;
    // Four strings in five hold text shaped like statements; every fifth, where i%5 is 0, holds
    // none. A split point placed after one of those line breaks would start inside a string, so
    // #999999 must never be indexed.
    text += (i % 5 == 0) ? "" : ";\n#999999=IFCSLAB(1);\n#7=IFCSLAB(2);";
    text += "',$,(#1,#2),1.5);\n";
  }
  text += "ENDSEC;\nEND-ISO-10303-21;\n";
  // 20u << 20 is 20 MiB.
  ASSERT_GT(text.size(), 20u << 20);  // above the size where indexing goes parallel
  auto file = openText(text, true);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->records().size(), count);
  EXPECT_EQ(file->skippedCount(), 0u);
  // The thread count is checked only where the hardware offers more than one thread.
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(file->indexThreads(), 1u);
  }
  // A stride of 997 samples slots across the whole file, both ids and lookups.
  for (std::size_t slot = 0; slot < count; slot += 997) {
    EXPECT_EQ(file->idOf(slot), slot + 1);
    EXPECT_EQ(file->findSlot(slot + 1), static_cast<std::int64_t>(slot));
  }
  EXPECT_EQ(file->findSlot(999999), -1);
}

TEST(StepFile, EveryTruncatedPrefixIsRefusedWithoutCrashing) {
  const std::string valid = kValidFile;
  // full is one past the final ';', so every prefix tried lacks that semicolon. Only the last
  // check, with exactly full bytes, must succeed, without the trailing newline.
  const std::size_t full = valid.rfind(';') + 1;
  for (std::size_t length = 0; length < full; ++length) {
    // Heap copies of exactly `length` bytes, so that AddressSanitizer sees any over-read.
    auto bytes = std::make_unique<char[]>(length ? length : 1);
    std::memcpy(bytes.get(), valid.data(), length);
    std::string_view prefix(bytes.get(), length);
    EXPECT_FALSE(openText(prefix, true)) << length;
    EXPECT_FALSE(openText(prefix, false)) << length;
  }
  EXPECT_TRUE(openText(valid.substr(0, full), true));
}

}  // namespace
