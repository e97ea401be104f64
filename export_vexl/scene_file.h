#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Exact byte length of the payload of `scene` with the given header text.
std::size_t ScenePayloadSize(const Scene& scene, std::string_view headerText);

// Serializes the scene into a buffer of exactly ScenePayloadSize bytes. Consumes the scene: each
// array is released as soon as it is written, so scene and payload together stay well below two
// payloads at every moment.
GrowableBuffer BuildScenePayload(Scene&& scene, std::uint32_t creationTime, std::string_view headerText);

// Writes `payload` as the single entry of a new ZIP archive at `path`, replacing any file there.
// The archive is written to a temporary file beside `path` and renamed over it when complete, so
// a failure leaves an existing file whole. Raises IOError when the file cannot be written.
void WriteSceneArchive(const std::string& path, const GrowableBuffer& payload,
                       int deflateLevel = kSceneDeflateLevel);

// Builds the payload (creation time from the system clock, in UTC seconds, taken after the
// scene is complete) and writes the archive at `path`.
void WriteSceneFile(const std::string& path, Scene&& scene);

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
