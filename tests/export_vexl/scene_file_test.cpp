// The scene payload's byte layer: the big-endian writer, the chunked buffer, the header text's
// UTF-16 count and the payload layout, each checked by reading back through the test reader.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "export_vexl/big_endian_writer.h"
#include "export_vexl/growable_buffer.h"
#include "export_vexl/scene_file.h"
#include "tests/export_vexl/scene_reader.h"
#include "tests/support/temp_folder.h"

namespace Tolvar::Vexl::IFC::Testing {
namespace {

using Implementations::IFC::BigEndianWriter;
using Implementations::IFC::BuildScenePayload;
using Implementations::IFC::GrowableBuffer;
using Implementations::IFC::Scene;
using Implementations::IFC::ScenePayloadContent;
using Implementations::IFC::ScenePayloadStream;
using Implementations::IFC::ScenePayloadSize;
using Implementations::IFC::Utf16Length;
using Bytes = std::vector<std::uint8_t>;

// Each value list is written twice, first word by word and then through the array writers, and
// both passes are read back. Floats are compared by bit pattern because NaN never equals itself
// and -0 equals 0, so only the bits show that NaN, the sign of zero and the denormal come back
// exactly.
TEST(BigEndianWriter, RoundTripsEveryKindOfWord) {
  const std::uint32_t unsigned_values[] = {0u, 1u, 3u, 0x01020304u, 0xFFFFFFFFu};
  const std::int32_t signed_values[] = {0, -1, -5, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max()};
  const float float_values[] = {0.0f, -0.0f, 1.5f, -3.25e7f, std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN()};
  GrowableBuffer buffer;
  BigEndianWriter out(buffer);
  for (auto v : unsigned_values) out.WriteUInt32(v);
  for (auto v : signed_values) out.WriteInt32(v);
  for (auto v : float_values) out.WriteFloat(v);
  out.WriteUInt32s(unsigned_values, std::size(unsigned_values));
  out.WriteInt32s(signed_values, std::size(signed_values));
  out.WriteFloats(float_values, std::size(float_values));

  const Bytes bytes = buffer.ToVector();
  ByteCursor in(bytes);
  for (int pass = 0; pass < 2; ++pass) {
    for (auto v : unsigned_values) EXPECT_EQ(in.ReadUInt32(), v);
    for (auto v : signed_values) EXPECT_EQ(in.ReadInt32(), v);
    for (auto v : float_values) {
      const float back = in.ReadFloat();
      EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v));
    }
  }
  // After both passes the cursor must sit exactly at the end, so the array writers add no bytes of
  // their own. One more read then finds fewer than four bytes and must throw SceneFormatError.
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_THROW(in.ReadUInt32(), SceneFormatError);
}

// Each case pins the byte order of one word. For example, -5 in two's complement is 0xFFFFFFFB,
// and 40 is 0x28, the length of a visual id.
TEST(BigEndianWriter, WritesMostSignificantByteFirst) {
  struct Case {
    const char* what;
    void (*write)(BigEndianWriter&);
    Bytes expected;
  };
  const Case cases[] = {
      {"version 3", [](BigEndianWriter& w) { w.WriteUInt32(3); }, {0x00, 0x00, 0x00, 0x03}},
      {"corner index -5, two's complement", [](BigEndianWriter& w) { w.WriteInt32(-5); }, {0xFF, 0xFF, 0xFF, 0xFB}},
      {"negative zero keeps its sign bit", [](BigEndianWriter& w) { w.WriteFloat(-0.0f); }, {0x80, 0x00, 0x00, 0x00}},
      {"visual id length 40", [](BigEndianWriter& w) { w.WriteUInt32(40); }, {0x00, 0x00, 0x00, 0x28}},
      {"1.0f", [](BigEndianWriter& w) { w.WriteFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // A fresh buffer for each case, so the bytes of earlier cases do not pile up in front.
    GrowableBuffer buffer;
    BigEndianWriter w(buffer);
    c.write(w);
    EXPECT_EQ(buffer.ToVector(), c.expected) << c.what;
  }
}

// Each round puts 3 + 70001 * 4 + 5 = 280012 bytes, about 3.4 MB over 12 rounds. The expected
// bytes are built by hand, most significant byte first, independently of the writer.
TEST(GrowableBuffer, KeepsBytesInOrderAcrossChunks) {
  // Odd-sized pieces so that words and texts straddle chunk boundaries.
  GrowableBuffer buffer;
  BigEndianWriter out(buffer);
  Bytes expected;
  std::vector<std::uint32_t> words(70001);
  // The multiplier spreads the counter over all four bytes, so a misplaced or reordered byte
  // inside a word changes the result.
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(i * 2654435761u);
  for (int round = 0; round < 12; ++round) {
    out.WriteBytes("abc");
    expected.insert(expected.end(), {'a', 'b', 'c'});
    out.WriteUInt32s(words.data(), words.size());
    for (std::uint32_t w : words) {
      expected.insert(expected.end(), {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                                       static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
    }
    out.WriteZeros(5);
    expected.insert(expected.end(), 5, 0);
  }
  // More than three chunks proves that the data really crosses chunk boundaries. The size and the
  // flattened bytes must then match the hand-built sequence exactly.
  EXPECT_GT(buffer.Chunks().size(), 3u);
  EXPECT_EQ(buffer.Size(), expected.size());
  EXPECT_EQ(buffer.ToVector(), expected);
}

// The count is in UTF-16 code units. A one-, two- or three-byte sequence counts 1, and a four-byte
// sequence counts 2 because it needs a surrogate pair. Broken input is still counted rather than
// rejected: a stray continuation byte followed by "a" gives 2, and "a" followed by a cut-short
// sequence gives 3.
TEST(Utf16Length, CountsCodeUnitsNotBytes) {
  struct Case {
    const char* what;
    std::string text;
    std::uint32_t units;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "ifc2vexl 0.1.0", 14},
      {"two-byte sequence", "\xC3\xA9", 1},
      {"three-byte sequence", "\xE2\x82\xAC", 1},
      {"four-byte sequence is a surrogate pair", "\xF0\x9F\x98\x80", 2},
      {"stray continuation byte counts once", "\x80" "a", 2},
      {"sequence cut short at the end", "a\xE2\x82", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16Length(c.text), c.units) << c.what;
}

// A scene with one of everything, for the layout checks.
Scene smallScene() {
  Scene scene;
  // The table already holds an entry before this one. The layout test below shows a string count
  // of 2 whose first string is empty, so this visual id becomes string 1.
  scene.StringTable.push_back(std::string(40, 'a'));
  // Two palette entries make colours 0 and 1 valid and colour 2 out of range.
  scene.Palette = {Models::RGBA{1, 2, 3, 4}, Models::RGBA{122, 122, 122, 255}};
  // Nine floats make three positions. The leading -0.0 lets the decode check that the sign bit
  // survives.
  scene.Positions = {-0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
  // Corner index -1 is allowed because the invariants test only the magnitude against the three
  // positions.
  scene.CornerIndices = {0, -1, 2};
  scene.CornerColours = {1, 0, 1};
  // The corner objects are kept as pairs. Their decoded form {1, 1, 1} shows that these pairs give
  // three corners that all name string 1.
  scene.CornerObjects = {{1, 2}, {1, 1}};
  return scene;
}

// The expected layout is as follows. Bytes 0 to 3 hold "vexl" and 4 to 7 hold version 3. Bytes 8
// to 11 hold the creation time as passed. Then 136 zero bytes cover the two header words (8 bytes)
// and the header block. From byte 148 come the string count 2, the empty string's length 0 and the
// visual id's length 40.
TEST(ScenePayload, HasTheFixedLayoutAndExactSize) {
  Scene scene = smallScene();
  const std::string header_text = "h\xC3\xA9";  // 3 bytes, 2 code units
  // The size is taken before the scene is moved into BuildScenePayload, and it must equal the real
  // length byte for byte.
  const std::size_t size = ScenePayloadSize(scene, header_text);
  const Bytes payload = BuildScenePayload(std::move(scene), 0x01020304u, header_text).ToVector();
  ASSERT_EQ(payload.size(), size);
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 12), (Bytes{'v', 'e', 'x', 'l', 0, 0, 0, 3, 1, 2, 3, 4}));
  EXPECT_EQ(Bytes(payload.begin() + 12, payload.begin() + 148), Bytes(136, 0)) << "header words and block are zeros";
  EXPECT_EQ(Bytes(payload.begin() + 148, payload.begin() + 160), (Bytes{0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x28}));

  const SceneFile decoded = DecodeScenePayload(payload);
  EXPECT_EQ(decoded.HeaderTextCount, 2u);
  EXPECT_EQ(decoded.HeaderText, header_text);
  EXPECT_EQ(decoded.Palette, (std::vector<Models::RGBA>{{1, 2, 3, 4}, {122, 122, 122, 255}}));
  ASSERT_EQ(decoded.Positions.size(), 3u);
  EXPECT_TRUE(std::signbit(decoded.Positions[0][0]));
  EXPECT_EQ(decoded.CornerIndices, (std::vector<std::int32_t>{0, -1, 2}));
  EXPECT_EQ(decoded.CornerColours, (std::vector<std::uint32_t>{1, 0, 1}));
  EXPECT_EQ(decoded.CornerObjects, (std::vector<std::uint32_t>{1, 1, 1}));
  EXPECT_TRUE(SceneInvariantViolations(decoded).empty());
}

// Every strict prefix must throw, from zero bytes up to one byte short of the end. No cut point
// may decode as a shorter scene; the final word and the trailing-bytes check make sure of this.
TEST(ScenePayload, ReaderRejectsEveryTruncatedPrefix) {
  const Bytes payload = BuildScenePayload(smallScene(), 7, "header").ToVector();
  for (std::size_t length = 0; length < payload.size(); ++length) {
    EXPECT_THROW(DecodeScenePayload(std::span(payload.data(), length)), SceneFormatError) << "prefix of " << length;
  }
}

// Each case breaks one rule of an otherwise sound scene and must give at least one violation. The
// scene has P = 3 positions, two palette entries and two strings, so the value 3, the value -3,
// colour 2 and object 2 each fall just outside their range.
TEST(SceneInvariants, ReportBrokenScenes) {
  struct Case {
    const char* what;
    void (*breakIt)(SceneFile&);
  };
  const Case cases[] = {
      {"corner index equal to P", [](SceneFile& s) { s.CornerIndices[0] = 3; }},
      {"negative corner index of magnitude P", [](SceneFile& s) { s.CornerIndices[1] = -3; }},
      {"colour beyond the palette", [](SceneFile& s) { s.CornerColours[2] = 2; }},
      {"object 0 is the empty text", [](SceneFile& s) { s.CornerObjects[0] = 0; }},
      {"object beyond the string table", [](SceneFile& s) { s.CornerObjects[0] = 2; }},
      {"counts differ", [](SceneFile& s) { s.CornerColours.pop_back(); }},
      {"final word not 0", [](SceneFile& s) { s.FinalWord = 1; }},
      {"visual id in upper case", [](SceneFile& s) { s.Strings[1] = std::string(40, 'A'); }},
  };
  const SceneFile sound = DecodeScenePayload(BuildScenePayload(smallScene(), 7, "header").ToVector());
  ASSERT_TRUE(SceneInvariantViolations(sound).empty());
  for (const Case& c : cases) {
    // The scene is copied for each case, so every case breaks only its own rule.
    SceneFile broken = sound;
    c.breakIt(broken);
    EXPECT_FALSE(SceneInvariantViolations(broken).empty()) << c.what;
  }
}

// smallScene() cut into parts as an export cuts its items: positions 2 + 1 + 0, corners
// 0 + 2 + 1; `failingPart` makes that part's corner indices throw.
class PartedContent final : public ScenePayloadContent {
 public:
  // The default -1 never matches a part index, so no part fails.
  explicit PartedContent(int failingPart = -1) : failing_part_(failingPart) {}
  const std::deque<std::string>& StringTable() const override { return scene_.StringTable; }
  const std::vector<Models::RGBA>& Palette() const override { return scene_.Palette; }
  std::size_t PositionCount() const override { return 3; }
  std::size_t CornerIndexCount() const override { return 3; }
  std::size_t CornerColourCount() const override { return 3; }
  std::size_t CornerObjectCount() const override { return 3; }
  std::size_t PartCount() const override { return 3; }
  // Part 0 writes six floats (two positions), part 1 writes three, and part 2 writes none.
  // Together they must give the same bytes as the held scene's nine floats.
  void WritePositions(std::size_t part, BigEndianWriter& out) const override {
    if (part == 0) out.WriteFloats(scene_.Positions.data(), 6);
    if (part == 1) out.WriteFloats(scene_.Positions.data() + 6, 3);
  }
  void WriteCornerIndices(std::size_t part, BigEndianWriter& out) const override {
    // The throw comes before the part writes anything, so the failure lands in the middle of the
    // payload.
    if (static_cast<int>(part) == failing_part_) throw std::runtime_error("content failed");
    if (part == 1) out.WriteInt32s(scene_.CornerIndices.data(), 2);
    if (part == 2) out.WriteInt32(scene_.CornerIndices[2]);
  }
  void WriteCornerColours(std::size_t part, BigEndianWriter& out) const override {
    if (part == 1) out.WriteUInt32s(scene_.CornerColours.data(), 2);
    if (part == 2) out.WriteUInt32(scene_.CornerColours[2]);
  }
  void WriteCornerObjects(std::size_t part, BigEndianWriter& out) const override {
    // Part 1 writes object 1 for its two corners and part 2 writes it for its one corner. This
    // matches the three 1s that the held scene decodes to.
    if (part > 0) out.WriteRepeated(1, part == 1 ? 2 : 1);
  }

 private:
  Scene scene_ = smallScene();
  int failing_part_;
};

Bytes fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The streamed parts must give the held payload's exact bytes. Size must also be right before any
// Next call. Next is called until it returns false, adding bytes to the buffer each time.
TEST(ScenePayloadStream, PartsGiveTheBytesOfTheHeldSceneInTheArchiveToo) {
  const Bytes held = BuildScenePayload(smallScene(), 7, "header").ToVector();
  const PartedContent content;
  ScenePayloadStream stream(content, 7, "header");
  EXPECT_EQ(stream.Size(), held.size());
  GrowableBuffer streamed;
  while (stream.Next(streamed)) {
  }
  EXPECT_EQ(streamed.ToVector(), held);

  const std::filesystem::path dir = FreshTempFolder("ifc2vexl_scene_stream");
  const std::string path = (dir / "s.vexl").string();
  Implementations::IFC::WriteSceneArchive(path, stream);  // rewinds the used stream
  EXPECT_EQ(ReadSceneEntry(path), held);
  std::filesystem::remove_all(dir);
}

// A sound archive is written first. A second write then fails at part 2, and the content's own
// runtime_error must come through. The earlier file must stay unchanged byte for byte, and the
// folder must hold just that one file.
TEST(ScenePayloadStream, ContentFailingMidWayRaisesItsErrorAndLeavesTheEarlierFileWhole) {
  const std::filesystem::path dir = FreshTempFolder("ifc2vexl_scene_stream_failure");
  const std::string path = (dir / "s.vexl").string();
  const PartedContent sound;
  ScenePayloadStream first(sound, 7, "header");
  Implementations::IFC::WriteSceneArchive(path, first);
  const Bytes before = fileBytes(path);

  const PartedContent failing(2);
  // A different creation time (8 rather than 7) means any partial overwrite would change the
  // compared bytes.
  ScenePayloadStream second(failing, 8, "header");
  EXPECT_THROW(Implementations::IFC::WriteSceneArchive(path, second), std::runtime_error);
  EXPECT_EQ(fileBytes(path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}), 1)
      << "no temporary file is left";
  std::filesystem::remove_all(dir);
}

// Positions only, in many parts, several megabytes: the archive's entry is compressed in blocks
// on several threads. Runs of repeated values and values that recur far apart give matches inside
// a block and across the seams of blocks.
class ManyBlocksContent final : public ScenePayloadContent {
 public:
  static constexpr std::size_t kParts = 700;
  // There are 700 parts of 1500 positions, and each position is 12 bytes. That gives 18000 bytes a
  // part and 12.6 MB in all.
  static constexpr std::size_t kPositionsPerPart = 1500;  // 18 KB a part, 12.6 MB in all
  const std::deque<std::string>& StringTable() const override { return strings_; }
  const std::vector<Models::RGBA>& Palette() const override { return palette_; }
  std::size_t PositionCount() const override { return kParts * kPositionsPerPart; }
  std::size_t CornerIndexCount() const override { return 0; }
  std::size_t CornerColourCount() const override { return 0; }
  std::size_t CornerObjectCount() const override { return 0; }
  std::size_t PartCount() const override { return kParts; }
  void WritePositions(std::size_t part, BigEndianWriter& out) const override {
    // The seed depends only on part % 97, so parts 97 apart write identical bytes. This gives the
    // matches far apart, across block seams.
    std::uint32_t state = static_cast<std::uint32_t>(part % 97) * 2654435761U;
    for (std::size_t i = 0; i < 3 * kPositionsPerPart; ++i) {
      state = state * 1664525U + 1013904223U;
      // Every seventh float is 1.5, which gives repeats inside a block. The others take the top 12
      // bits of the generator (0 to 4095), which are exact in a float.
      out.WriteFloat(i % 7 == 0 ? 1.5F : static_cast<float>(state >> 20));
    }
  }
  void WriteCornerIndices(std::size_t, BigEndianWriter&) const override {}
  void WriteCornerColours(std::size_t, BigEndianWriter&) const override {}
  void WriteCornerObjects(std::size_t, BigEndianWriter&) const override {}

 private:
  // The string table holds only the empty entry and the palette one colour. There are no corners,
  // so nothing refers to either.
  std::deque<std::string> strings_{""};
  std::vector<Models::RGBA> palette_{Models::RGBA{1, 2, 3, 4}};
};

TEST(ScenePayloadStream, ManyBlocksCompressedApartMakeOneEntryWithTheWholePayload) {
  const ManyBlocksContent content;
  ScenePayloadStream stream(content, 7, "header");
  GrowableBuffer streamed;
  while (stream.Next(streamed)) {
  }
  ASSERT_EQ(streamed.Size(), stream.Size());

  const std::filesystem::path dir = FreshTempFolder("ifc2vexl_scene_blocks");
  const std::string path = (dir / "s.vexl").string();
  // The same stream is archived twice, at levels 1 and 6. Each time the entry must equal the
  // streamed payload, and the file must come out under three quarters of it, which proves
  // compression took place.
  for (const int level : {1, 6}) {
    Implementations::IFC::WriteSceneArchive(path, stream, level);
    const Bytes entry = ReadSceneEntry(path);  // checks the CRC-32 too
    ASSERT_EQ(entry.size(), streamed.Size()) << "level " << level;
    EXPECT_TRUE(entry == streamed.ToVector()) << "level " << level;
    EXPECT_LT(std::filesystem::file_size(path), entry.size() * 3 / 4) << "level " << level;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Tolvar::Vexl::IFC::Testing
