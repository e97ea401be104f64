/*
 * Reads scene payloads back for the tests and checks them against the format's rules. ByteCursor
 * gives big-endian words from a span and throws SceneFormatError on any read past the end.
 * DecodeScenePayload walks the fixed layout in order: magic, version, creation time, header words
 * and block, string table, header text counted in UTF-16 units, palette, positions, corner arrays
 * and final word; it then rejects trailing bytes. ReadSceneEntry uses libzip to take the payload
 * out of a single Deflate entry named v3.vexl and checks its CRC-32 with zlib.
 * SceneInvariantViolations returns messages rather than throwing, with repeated kinds capped at
 * three each.
 */
#include "tests/export_vexl/scene_reader.h"

#include <zip.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <memory>

namespace Tolvar::Vexl::IFC::Testing {

namespace {

// UTF-8 sequence length from its lead byte; 0 for a byte that cannot lead.
std::size_t sequenceLength(std::uint8_t lead) {
  // Bit patterns 110xxxxx, 1110xxxx and 11110xxx lead sequences of 2, 3 and 4 bytes. For example,
  // 0xC3 >> 5 is 6. Continuation bytes (10xxxxxx) and 0xF8 to 0xFF give 0.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x06) return 2;
  if ((lead >> 4) == 0x0E) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 0;
}

std::string readHeaderText(ByteCursor& cursor, std::uint32_t units) {
  std::string text;
  // The count is in UTF-16 units, so sequences are read until that many units are seen. For
  // "h\xC3\xA9" with count 2, "h" adds 1 and the two-byte sequence adds 1, so three bytes are
  // taken. Continuation bytes are copied without their own check.
  for (std::uint32_t seen = 0; seen < units;) {
    const std::uint8_t lead = cursor.ReadBytes(1)[0];
    const std::size_t length = sequenceLength(lead);
    if (length == 0) throw SceneFormatError("header text is not UTF-8");
    text.push_back(static_cast<char>(lead));
    const auto rest = cursor.ReadBytes(length - 1);
    text.append(reinterpret_cast<const char*>(rest.data()), rest.size());
    seen += length == 4 ? 2 : 1;
    // A four-byte sequence needs two units. If only one unit is left, seen passes units, and the
    // count cannot be honoured.
    if (seen > units) throw SceneFormatError("header text count splits a surrogate pair");
  }
  return text;
}

template <typename T, typename Read>
std::vector<T> readArray(ByteCursor& cursor, std::size_t count, std::size_t width, Read read) {
  // Dividing instead of multiplying avoids an overflow of count * width. The check comes before
  // the reserve, so a corrupt count fails here instead of asking for a huge allocation.
  if (count > cursor.Remaining() / width) throw SceneFormatError("array count beyond the payload's end");
  std::vector<T> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) values.push_back(read());
  return values;
}

// An empty text passes this check. The caller checks the length of 40 on its own.
bool isLowerHex(const std::string& text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::uint32_t ByteCursor::ReadUInt32() {
  const auto b = ReadBytes(4);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

// bit_cast keeps every bit, so NaN payloads and negative zero survive the read.
float ByteCursor::ReadFloat() { return std::bit_cast<float>(ReadUInt32()); }

// On a short read the throw comes before the offset moves. The returned span points into the
// payload and is valid only as long as the payload is.
std::span<const std::uint8_t> ByteCursor::ReadBytes(std::size_t count) {
  if (count > Remaining()) {
    throw SceneFormatError("payload ends at offset " + std::to_string(bytes_.size()) + ", " + std::to_string(count) +
                           " bytes wanted at offset " + std::to_string(offset_));
  }
  const auto out = bytes_.subspan(offset_, count);
  offset_ += count;
  return out;
}

SceneFile DecodeScenePayload(std::span<const std::uint8_t> payload) {
  ByteCursor cursor(payload);
  SceneFile scene;
  const auto magic = cursor.ReadBytes(4);
  if (std::memcmp(magic.data(), "vexl", 4) != 0) throw SceneFormatError("magic is not \"vexl\"");
  scene.FormatVersion = cursor.ReadUInt32();
  scene.CreationTime = cursor.ReadUInt32();
  scene.HeaderWord1 = cursor.ReadUInt32();
  scene.HeaderWord2 = cursor.ReadUInt32();
  // The block's length comes from the SceneFile array. In the layout test it lies between the two
  // header words and the string count.
  const auto block = cursor.ReadBytes(scene.HeaderBlock.size());
  std::memcpy(scene.HeaderBlock.data(), block.data(), block.size());

  const std::uint32_t strings = cursor.ReadUInt32();
  // Each string needs at least its own four-byte length word. So a count above Remaining / 4
  // cannot fit, and it is rejected before the loop.
  if (strings > cursor.Remaining() / 4) throw SceneFormatError("string count beyond the payload's end");
  for (std::uint32_t i = 0; i < strings; ++i) {
    const auto bytes = cursor.ReadBytes(cursor.ReadUInt32());
    scene.Strings.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  scene.HeaderTextCount = cursor.ReadUInt32();
  scene.HeaderText = readHeaderText(cursor, scene.HeaderTextCount);

  scene.Palette = readArray<Models::RGBA>(cursor, cursor.ReadUInt32(), 4, [&] {
    const auto b = cursor.ReadBytes(4);
    return Models::RGBA{b[0], b[1], b[2], b[3]};
  });
  scene.Positions = readArray<std::array<float, 3>>(cursor, cursor.ReadUInt32(), 12, [&] {
    std::array<float, 3> p{};
    for (float& c : p) c = cursor.ReadFloat();
    return p;
  });
  scene.CornerIndices = readArray<std::int32_t>(cursor, cursor.ReadUInt32(), 4, [&] { return cursor.ReadInt32(); });
  // This count alone is read as signed, so a value with the top bit set is rejected as negative
  // rather than as too large.
  const std::int32_t colour_count = cursor.ReadInt32();
  if (colour_count < 0) throw SceneFormatError("negative corner colour count");
  scene.CornerColours = readArray<std::uint32_t>(cursor, static_cast<std::size_t>(colour_count), 4,
                                                 [&] { return cursor.ReadUInt32(); });
  scene.CornerObjects = readArray<std::uint32_t>(cursor, cursor.ReadUInt32(), 4, [&] { return cursor.ReadUInt32(); });
  scene.FinalWord = cursor.ReadUInt32();
  if (cursor.Remaining() != 0) throw SceneFormatError(std::to_string(cursor.Remaining()) + " bytes after the final word");
  scene.PayloadSize = payload.size();
  return scene;
}

std::vector<std::uint8_t> ReadSceneEntry(const std::string& path) {
  int error = 0;
  // ZIP_CHECKCONS makes the open check the archive's consistency. zip_discard closes it without
  // writing anything back.
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error),
                                                         &zip_discard);
  if (!archive) throw SceneFormatError("not a readable ZIP archive: " + path + " (libzip error " + std::to_string(error) + ")");
  if (zip_get_num_entries(archive.get(), 0) != 1) throw SceneFormatError("archive does not hold exactly one entry");
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), 0, 0, &stat) != 0) throw SceneFormatError("entry cannot be read");
  if (std::string(stat.name) != "v3.vexl") throw SceneFormatError(std::string("entry is named ") + stat.name);
  if (stat.comp_method != ZIP_CM_DEFLATE) throw SceneFormatError("entry is not compressed with Deflate");

  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(archive.get(), 0, 0), &zip_fclose);
  if (!entry) throw SceneFormatError("entry cannot be opened");
  std::vector<std::uint8_t> bytes(stat.size);
  const zip_int64_t read = zip_fread(entry.get(), bytes.data(), bytes.size());
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) throw SceneFormatError("entry cannot be read in full");
  // The archive library does not compare the CRC-32 on a read that stops at the entry's size.
  if (crc32_z(crc32(0, nullptr, 0), bytes.data(), bytes.size()) != stat.crc) throw SceneFormatError("entry's CRC-32 is wrong");
  return bytes;
}

// Each looped check resets kind_count, so it reports at most kPerKind of its own kind. Single
// checks push directly.
std::vector<std::string> SceneInvariantViolations(const SceneFile& scene) {
  std::vector<std::string> out;
  constexpr std::size_t kPerKind = 3;
  std::size_t kind_count = 0;
  const auto report = [&](const std::string& message) {
    if (kind_count++ < kPerKind) out.push_back(message);
  };

  if (scene.FormatVersion != 3) out.push_back("format version " + std::to_string(scene.FormatVersion));
  if (scene.Strings.empty() || !scene.Strings[0].empty()) out.push_back("string entry 0 is not the empty text");
  kind_count = 0;
  for (std::size_t i = 1; i < scene.Strings.size(); ++i) {
    // A visual id is exactly 40 lowercase hex characters. Upper case fails even at the right
    // length.
    if (scene.Strings[i].size() != 40 || !isLowerHex(scene.Strings[i])) report("string " + std::to_string(i) + " is not a visual id");
  }
  const std::size_t n = scene.CornerIndices.size();
  if (scene.CornerColours.size() != n || scene.CornerObjects.size() != n) {
    out.push_back("corner counts differ: " + std::to_string(n) + ", " + std::to_string(scene.CornerColours.size()) + ", " +
                  std::to_string(scene.CornerObjects.size()));
  }
  if (n % 3 != 0) out.push_back("corner count " + std::to_string(n) + " is not a multiple of three");

  // The indices are widened to 64 bits, so negating the int32 minimum cannot overflow.
  const auto positions = static_cast<std::int64_t>(scene.Positions.size());
  kind_count = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::int64_t v = scene.CornerIndices[k];
    // Only the magnitude counts. With 3 positions, 2 and -2 pass but 3 and -3 fail.
    if ((v < 0 ? -v : v) >= positions) report("corner " + std::to_string(k) + " index " + std::to_string(v) + " beyond " + std::to_string(positions) + " positions");
  }
  kind_count = 0;
  for (std::size_t k = 0; k < scene.CornerColours.size(); ++k) {
    if (scene.CornerColours[k] >= scene.Palette.size()) report("corner " + std::to_string(k) + " colour " + std::to_string(scene.CornerColours[k]) + " beyond the palette");
  }
  kind_count = 0;
  for (std::size_t k = 0; k < scene.CornerObjects.size(); ++k) {
    const std::uint32_t object = scene.CornerObjects[k];
    // Object 0 names the empty text, so valid objects run from 1 to one below the table's size.
    if (object < 1 || object >= scene.Strings.size()) report("corner " + std::to_string(k) + " object " + std::to_string(object) + " outside the string table");
  }
  if (scene.FinalWord != 0) out.push_back("final word " + std::to_string(scene.FinalWord));
  return out;
}

}  // namespace Tolvar::Vexl::IFC::Testing
