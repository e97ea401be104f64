#pragma once
// Reads scene files back for tests: unzips the archive, decodes the big-endian payload through a
// bounds-checked cursor and checks the format's invariants. Any test that writes a scene can use
// it (link ifc2vexl_scene_reader).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/rgba.h"

namespace Tolvar::Vexl::IFC::Testing {

// Raised for a payload or archive that does not have the scene file's form.
class SceneFormatError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads big-endian words and raw bytes from a byte span; never reads past its end.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t ReadUInt32();
  std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadUInt32()); }
  float ReadFloat();
  std::span<const std::uint8_t> ReadBytes(std::size_t count);
  std::size_t Offset() const { return offset_; }
  std::size_t Remaining() const { return bytes_.size() - offset_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

struct SceneFile {
  std::uint32_t FormatVersion = 0;
  std::uint32_t CreationTime = 0;
  std::uint32_t HeaderWord1 = 0, HeaderWord2 = 0;
  std::array<std::uint8_t, 128> HeaderBlock{};
  std::vector<std::string> Strings;
  std::uint32_t HeaderTextCount = 0;  // in UTF-16 code units
  std::string HeaderText;
  std::vector<Models::RGBA> Palette;
  std::vector<std::array<float, 3>> Positions;
  std::vector<std::int32_t> CornerIndices;
  std::vector<std::uint32_t> CornerColours;
  std::vector<std::uint32_t> CornerObjects;
  std::uint32_t FinalWord = 0;
  std::size_t PayloadSize = 0;
};

// Decodes a payload; raises SceneFormatError when it is cut short, has a wrong magic, or has
// bytes after the final word. The header text is located by scanning its UTF-8 for the given
// number of UTF-16 code units.
SceneFile DecodeScenePayload(std::span<const std::uint8_t> payload);

// The bytes of the single entry of the archive at `path`; raises SceneFormatError unless the
// archive holds exactly one entry, named "v3.vexl" and compressed with Deflate.
std::vector<std::uint8_t> ReadSceneEntry(const std::string& path);

inline SceneFile ReadSceneFile(const std::string& path) {
  const std::vector<std::uint8_t> payload = ReadSceneEntry(path);
  return DecodeScenePayload(payload);
}

// The format's invariants: magic and version, string entry 0 empty and the others 40 lower-case
// hexadecimal digits, |corner index| < P, corner colour < C, corner object in 1..S-1, the three
// per-corner counts equal and a multiple of three, final word 0. Returns one line per violation
// (at most a few per kind); empty when the scene is sound.
std::vector<std::string> SceneInvariantViolations(const SceneFile& scene);

}  // namespace Tolvar::Vexl::IFC::Testing
