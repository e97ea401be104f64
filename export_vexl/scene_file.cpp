#include "export_vexl/scene_file.h"

#include <zip.h>

#include <chrono>
#include <utility>

#include "common/errors.h"
#include "export_vexl/big_endian_writer.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

namespace {

constexpr std::size_t kHeaderBlockBytes = 128;

// Fixed part before the string table: magic, version, time, two header words, header block.
constexpr std::size_t kFixedHeaderBytes = 4 + 4 + 4 + 4 + 4 + kHeaderBlockBytes;

[[noreturn]] void failWrite(const std::string& path, const std::string& reason) {
  throw IOError("The scene file could not be written: " + path + ": " + reason);
}

// Releases a container's storage now rather than when the scene goes away.
template <typename Container>
void release(Container& values) {
  Container().swap(values);
}

// Discards an archive that was opened but not closed, so that its temporary file goes away
// and the file at the path keeps its earlier content.
class ArchiveGuard {
 public:
  explicit ArchiveGuard(zip_t* archive) : archive_(archive) {}
  ~ArchiveGuard() {
    if (archive_ != nullptr) zip_discard(archive_);
  }
  ArchiveGuard(const ArchiveGuard&) = delete;
  ArchiveGuard& operator=(const ArchiveGuard&) = delete;
  zip_t* get() const { return archive_; }
  // zip_close frees the archive on success only.
  int close() {
    const int result = zip_close(archive_);
    if (result == 0) archive_ = nullptr;
    return result;
  }

 private:
  zip_t* archive_;
};

}  // namespace

std::string SceneHeaderText() { return "ifc2vexl " IFC2VEXL_VERSION; }

std::uint32_t Utf16Length(std::string_view utf8) {
  std::uint32_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x06 ? 2 : (lead >> 4) == 0x0E ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    bool well_formed = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; well_formed && k < length; ++k) {
      well_formed = (static_cast<std::uint8_t>(utf8[i + k]) & 0xC0) == 0x80;
    }
    if (!well_formed) {
      ++units;
      ++i;
      continue;
    }
    units += length == 4 ? 2 : 1;  // beyond the Basic Multilingual Plane: a surrogate pair
    i += length;
  }
  return units;
}

std::size_t ScenePayloadSize(const Scene& scene, std::string_view headerText) {
  std::size_t size = kFixedHeaderBytes + 4;  // + string count
  for (const std::string& text : scene.StringTable) size += 4 + text.size();
  size += 4 + headerText.size();
  size += 4 + 4 * scene.Palette.size();
  size += 4 + 4 * scene.Positions.size();
  size += 4 + 4 * scene.CornerIndices.size();
  size += 4 + 4 * scene.CornerColours.size();
  size += 4 + 4 * scene.CornerObjectCount();
  return size + 4;  // final word
}

GrowableBuffer BuildScenePayload(Scene&& scene, std::uint32_t creationTime, std::string_view headerText) {
  GrowableBuffer payload(ScenePayloadSize(scene, headerText));
  BigEndianWriter out(payload);

  out.WriteBytes("vexl");
  out.WriteUInt32(kSceneFormatVersion);
  out.WriteUInt32(creationTime);
  out.WriteUInt32(0);  // header word 1
  out.WriteUInt32(0);  // header word 2
  out.WriteZeros(kHeaderBlockBytes);

  out.WriteUInt32(static_cast<std::uint32_t>(scene.StringTable.size()));
  for (const std::string& text : scene.StringTable) {
    out.WriteUInt32(static_cast<std::uint32_t>(text.size()));
    out.WriteBytes(text);
  }
  release(scene.StringTable);

  out.WriteUInt32(Utf16Length(headerText));
  out.WriteBytes(headerText);

  out.WriteUInt32(static_cast<std::uint32_t>(scene.Palette.size()));
  for (const Models::RGBA& colour : scene.Palette) {
    const std::uint8_t bytes[4] = {colour.R, colour.G, colour.B, colour.A};
    out.WriteBytes(bytes, 4);
  }
  release(scene.Palette);

  out.WriteUInt32(static_cast<std::uint32_t>(scene.PositionCount()));
  out.WriteFloats(scene.Positions.data(), scene.Positions.size());
  release(scene.Positions);

  out.WriteUInt32(static_cast<std::uint32_t>(scene.CornerIndices.size()));
  out.WriteInt32s(scene.CornerIndices.data(), scene.CornerIndices.size());
  release(scene.CornerIndices);

  out.WriteUInt32(static_cast<std::uint32_t>(scene.CornerColours.size()));
  out.WriteUInt32s(scene.CornerColours.data(), scene.CornerColours.size());
  release(scene.CornerColours);

  out.WriteUInt32(static_cast<std::uint32_t>(scene.CornerObjectCount()));
  for (const Scene::ObjectRun& run : scene.CornerObjects) out.WriteRepeated(run.Object, run.Corners);
  release(scene.CornerObjects);

  out.WriteUInt32(0);  // final word
  return payload;
}

void WriteSceneArchive(const std::string& path, const GrowableBuffer& payload, int deflateLevel) {
  int open_error = 0;
  zip_t* opened = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error);
  if (opened == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    failWrite(path, reason);
  }
  ArchiveGuard archive(opened);

  // The archive reads the payload's chunks in place when it closes; nothing is copied.
  std::vector<zip_buffer_fragment_t> fragments;
  fragments.reserve(payload.Chunks().size());
  for (const GrowableBuffer::Chunk& chunk : payload.Chunks()) {
    fragments.push_back(zip_buffer_fragment_t{chunk.Data.get(), static_cast<zip_uint64_t>(chunk.Size)});
  }
  zip_source_t* source = zip_source_buffer_fragment(archive.get(), fragments.data(), fragments.size(), 0);
  if (source == nullptr) failWrite(path, zip_strerror(archive.get()));
  const zip_int64_t index = zip_file_add(archive.get(), kSceneEntryName.data(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    failWrite(path, zip_strerror(archive.get()));
  }
  if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                               static_cast<zip_uint32_t>(deflateLevel)) != 0) {
    failWrite(path, zip_strerror(archive.get()));
  }
  if (archive.close() != 0) failWrite(path, zip_strerror(archive.get()));
}

void WriteSceneFile(const std::string& path, Scene&& scene) {
  const std::string header_text = SceneHeaderText();
  const auto now = std::chrono::system_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const GrowableBuffer payload = BuildScenePayload(std::move(scene), static_cast<std::uint32_t>(seconds), header_text);
  WriteSceneArchive(path, payload);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
