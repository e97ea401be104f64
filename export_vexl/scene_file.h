#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "export_vexl/big_endian_writer.h"
#include "export_vexl/growable_buffer.h"
#include "export_vexl/scene.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// The scene file: a ZIP archive with one Deflate entry "v3.vexl" holding the big-endian payload
//   "vexl", version 3, creation time, two header words, a 128-byte header block, the string
//   table, the header text, the palette, the positions, the corner indices, the corner colours,
//   the corner objects and a final 0 word.

inline constexpr std::string_view kSceneEntryName = "v3.vexl";
inline constexpr std::uint32_t kSceneFormatVersion = 3;
// Deflate level of the entry, chosen by measurement (scene export benchmark, --levels): on the
// real models the fastest level also gives the smallest file. The payload is mostly float
// coordinates and corner indices with few long repeats, where the lazy matching of the higher
// levels finds nothing better. Office_A (largest scene of the corpus, 3.0 MB payload): level 1
// writes 572,598 bytes in 0.024 s, level 6 (zlib's default) 605,153 bytes in 0.144 s.
inline constexpr int kSceneDeflateLevel = 1;

// The header text written after the string table: the program's name and version.
std::string SceneHeaderText();

// Number of UTF-16 code units of a UTF-8 text (the header text's count is in these units).
// Bytes that do not start a well-formed sequence count as one unit each.
std::uint32_t Utf16Length(std::string_view utf8);

// What a payload holds, for the payload writer to pull in order. The three per-corner arrays and
// the positions come in parts (the items of an export): each array is written part after part, so
// that its content is produced while it is written and never held as a whole.
class ScenePayloadContent {
 public:
  virtual ~ScenePayloadContent() = default;
  virtual const std::deque<std::string>& StringTable() const = 0;
  virtual const std::vector<Models::RGBA>& Palette() const = 0;
  virtual std::size_t PositionCount() const = 0;  // three floats each
  virtual std::size_t CornerIndexCount() const = 0;
  virtual std::size_t CornerColourCount() const = 0;
  virtual std::size_t CornerObjectCount() const = 0;
  virtual std::size_t PartCount() const = 0;
  // Each appends the words of one part; together over all parts, the counts above.
  virtual void WritePositions(std::size_t part, BigEndianWriter& out) const = 0;
  virtual void WriteCornerIndices(std::size_t part, BigEndianWriter& out) const = 0;
  virtual void WriteCornerColours(std::size_t part, BigEndianWriter& out) const = 0;
  virtual void WriteCornerObjects(std::size_t part, BigEndianWriter& out) const = 0;
};

// The payload of some content, produced piece by piece.
class ScenePayloadStream {
 public:
  ScenePayloadStream(const ScenePayloadContent& content, std::uint32_t creationTime, std::string headerText);

  // Exact byte length of the payload.
  std::size_t Size() const;
  // Starts again from the first byte.
  void Rewind();
  // Appends the next piece of the payload (possibly empty) to `out`; false, appending nothing,
  // once the payload is complete.
  bool Next(GrowableBuffer& out);

 private:
  enum class Step : std::uint8_t { kHeader, kPositions, kCornerIndices, kCornerColours, kCornerObjects, kEnd };

  const ScenePayloadContent& content_;
  std::uint32_t creation_time_;
  std::string header_text_;
  Step step_ = Step::kHeader;
  std::size_t part_ = 0;
};

// Exact byte length of the payload of `scene` with the given header text.
std::size_t ScenePayloadSize(const Scene& scene, std::string_view headerText);

// Serializes the scene into a buffer of exactly ScenePayloadSize bytes.
GrowableBuffer BuildScenePayload(Scene&& scene, std::uint32_t creationTime, std::string_view headerText);

// Writes `payload` as the single entry of a new ZIP archive at `path`, replacing any file there.
// The archive is written to a temporary file beside `path` and renamed over it when complete, so
// a failure leaves an existing file whole. Raises IOError when the file cannot be written.
void WriteSceneArchive(const std::string& path, const GrowableBuffer& payload,
                       int deflateLevel = kSceneDeflateLevel);

// The same for a payload produced while the archive is written: it is compressed block by block
// on several threads straight into the file and never held whole. The entry's compressed bytes
// depend on the block cut (not on the number of threads); its content does not. An exception from the content ends the write like
// a failure of the file (the file at `path` stays as it was) and is raised again.
void WriteSceneArchive(const std::string& path, ScenePayloadStream& payload, int deflateLevel = kSceneDeflateLevel);

// Writes the archive at `path` with the payload of `content` (creation time from the system
// clock, in UTC seconds, taken now).
void WriteSceneFile(const std::string& path, const ScenePayloadContent& content);

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
