#include "export_vexl/scene_file.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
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

namespace {

// A scene held in full, as content of one part.
class HeldSceneContent final : public ScenePayloadContent {
 public:
  explicit HeldSceneContent(const Scene& scene) : scene_(scene) {}
  const std::deque<std::string>& StringTable() const override { return scene_.StringTable; }
  const std::vector<Models::RGBA>& Palette() const override { return scene_.Palette; }
  std::size_t PositionCount() const override { return scene_.PositionCount(); }
  std::size_t CornerIndexCount() const override { return scene_.CornerIndices.size(); }
  std::size_t CornerColourCount() const override { return scene_.CornerColours.size(); }
  std::size_t CornerObjectCount() const override { return scene_.CornerObjectCount(); }
  std::size_t PartCount() const override { return 1; }
  void WritePositions(std::size_t, BigEndianWriter& out) const override {
    out.WriteFloats(scene_.Positions.data(), scene_.Positions.size());
  }
  void WriteCornerIndices(std::size_t, BigEndianWriter& out) const override {
    out.WriteInt32s(scene_.CornerIndices.data(), scene_.CornerIndices.size());
  }
  void WriteCornerColours(std::size_t, BigEndianWriter& out) const override {
    out.WriteUInt32s(scene_.CornerColours.data(), scene_.CornerColours.size());
  }
  void WriteCornerObjects(std::size_t, BigEndianWriter& out) const override {
    for (const Scene::ObjectRun& run : scene_.CornerObjects) out.WriteRepeated(run.Object, run.Corners);
  }

 private:
  const Scene& scene_;
};

// Creates the archive at `path` with one Deflate entry read from `source` (which the archive
// takes over), and closes it.
void writeArchive(const std::string& path, const std::function<zip_source_t*(zip_t*)>& makeSource, int deflateLevel) {
  // The archive library reports a folder at the path with an unrelated reason.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) failWrite(path, "the path is a folder");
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

  zip_source_t* source = makeSource(archive.get());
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

// Produces a payload stream's pieces on a thread of its own, in blocks of about kBlockBytes,
// while the consumer (the archive's compression) takes the blocks before them: making the bytes
// and compressing them overlap (on a 100 MB model the payload takes about a third of the time
// Deflate takes). At most kBlocksAhead blocks wait at any time, so a few megabytes are held
// whatever the payload's size. An exception of the content ends the blocks; the consumer gets it
// from Take.
class BlockProducer {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  static constexpr std::size_t kBlocksAhead = 3;

  explicit BlockProducer(ScenePayloadStream& payload) : thread_([this, &payload](std::stop_token stop) {
    produce(payload, stop);
  }) {}
  ~BlockProducer() {
    thread_.request_stop();
    changed_.notify_all();
  }
  BlockProducer(const BlockProducer&) = delete;
  BlockProducer& operator=(const BlockProducer&) = delete;

  // The next block; false once the payload is complete. Raises the content's exception.
  bool Take(GrowableBuffer& block) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !blocks_.empty() || finished_; });
    if (blocks_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
    block = std::move(blocks_.front());
    blocks_.pop_front();
    changed_.notify_all();
    return true;
  }

 private:
  void produce(ScenePayloadStream& payload, std::stop_token stop) {
    try {
      bool more = true;
      while (more && !stop.stop_requested()) {
        GrowableBuffer block;
        while (block.Size() < kBlockBytes && (more = payload.Next(block))) {
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [this] { return blocks_.size() < kBlocksAhead; });
        if (block.Size() > 0) blocks_.push_back(std::move(block));
        changed_.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<GrowableBuffer> blocks_;
  bool finished_ = false;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: it stops and joins before the members it uses go away
};

// The archive's reading side of a payload stream: libzip pulls the bytes through `callback` as it
// compresses them. Describes itself as a buffer source does (size, time, stored, not encrypted).
class StreamSource {
 public:
  explicit StreamSource(ScenePayloadStream& payload)
      : payload_(payload), size_(payload.Size()), mtime_(std::time(nullptr)) {
    zip_error_init(&error_);
  }
  ~StreamSource() { zip_error_fini(&error_); }
  StreamSource(const StreamSource&) = delete;
  StreamSource& operator=(const StreamSource&) = delete;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<StreamSource*>(state)->handle(data, length, command);
  }
  // The first exception the content raised, for the caller to raise again.
  std::exception_ptr Failure() const { return failure_; }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_OPEN:
        producer_.reset();  // a producer of an earlier reading stops before the stream rewinds
        payload_.Rewind();
        block_ = GrowableBuffer();
        chunk_ = offset_ = 0;
        done_ = false;
        producer_ = std::make_unique<BlockProducer>(payload_);
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<std::uint8_t*>(data), length);
      case ZIP_SOURCE_CLOSE:
        producer_.reset();
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->mtime = mtime_;
        st->size = size_;
        st->comp_size = size_;
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_MTIME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                    ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(*st);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        producer_.reset();
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t read(std::uint8_t* out, zip_uint64_t length) {
    try {
      zip_uint64_t copied = 0;
      while (copied < length) {
        const auto& chunks = block_.Chunks();
        if (chunk_ < chunks.size() && offset_ == chunks[chunk_].Size) {
          ++chunk_;
          offset_ = 0;
          continue;
        }
        if (chunk_ >= chunks.size()) {
          if (done_ || !producer_) break;
          chunk_ = offset_ = 0;
          done_ = !producer_->Take(block_);
          if (done_) block_ = GrowableBuffer();
          continue;
        }
        const GrowableBuffer::Chunk& chunk = chunks[chunk_];
        const std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(length - copied, chunk.Size - offset_));
        std::memcpy(out + copied, chunk.Data.get() + offset_, n);
        offset_ += n;
        copied += n;
      }
      return static_cast<zip_int64_t>(copied);
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
      zip_error_set(&error_, ZIP_ER_READ, 0);
      return -1;
    }
  }

  ScenePayloadStream& payload_;
  std::size_t size_;
  std::time_t mtime_;
  zip_error_t error_;
  GrowableBuffer block_;  // the block being read
  std::size_t chunk_ = 0;
  std::size_t offset_ = 0;
  bool done_ = false;
  std::exception_ptr failure_;
  std::unique_ptr<BlockProducer> producer_;
};

}  // namespace

ScenePayloadStream::ScenePayloadStream(const ScenePayloadContent& content, std::uint32_t creationTime,
                                       std::string headerText)
    : content_(content), creation_time_(creationTime), header_text_(std::move(headerText)) {}

std::size_t ScenePayloadStream::Size() const {
  std::size_t size = kFixedHeaderBytes + 4;  // + string count
  for (const std::string& text : content_.StringTable()) size += 4 + text.size();
  size += 4 + header_text_.size();
  size += 4 + 4 * content_.Palette().size();
  size += 4 + 12 * content_.PositionCount();
  size += 4 + 4 * content_.CornerIndexCount();
  size += 4 + 4 * content_.CornerColourCount();
  size += 4 + 4 * content_.CornerObjectCount();
  return size + 4;  // final word
}

void ScenePayloadStream::Rewind() {
  step_ = Step::kHeader;
  part_ = 0;
}

bool ScenePayloadStream::Next(GrowableBuffer& buffer) {
  BigEndianWriter out(buffer);
  // Writes one part of the array of `step_` and tells true, or tells false past the last part.
  const auto part = [&](void (ScenePayloadContent::*write)(std::size_t, BigEndianWriter&) const) {
    if (part_ >= content_.PartCount()) return false;
    (content_.*write)(part_++, out);
    return true;
  };
  switch (step_) {
    case Step::kHeader:
      out.WriteBytes("vexl");
      out.WriteUInt32(kSceneFormatVersion);
      out.WriteUInt32(creation_time_);
      out.WriteUInt32(0);  // header word 1
      out.WriteUInt32(0);  // header word 2
      out.WriteZeros(kHeaderBlockBytes);

      out.WriteUInt32(static_cast<std::uint32_t>(content_.StringTable().size()));
      for (const std::string& text : content_.StringTable()) {
        out.WriteUInt32(static_cast<std::uint32_t>(text.size()));
        out.WriteBytes(text);
      }

      out.WriteUInt32(Utf16Length(header_text_));
      out.WriteBytes(header_text_);

      out.WriteUInt32(static_cast<std::uint32_t>(content_.Palette().size()));
      for (const Models::RGBA& colour : content_.Palette()) {
        const std::uint8_t bytes[4] = {colour.R, colour.G, colour.B, colour.A};
        out.WriteBytes(bytes, 4);
      }
      out.WriteUInt32(static_cast<std::uint32_t>(content_.PositionCount()));
      step_ = Step::kPositions;
      part_ = 0;
      return true;
    case Step::kPositions:
      if (part(&ScenePayloadContent::WritePositions)) return true;
      out.WriteUInt32(static_cast<std::uint32_t>(content_.CornerIndexCount()));
      step_ = Step::kCornerIndices;
      part_ = 0;
      return true;
    case Step::kCornerIndices:
      if (part(&ScenePayloadContent::WriteCornerIndices)) return true;
      out.WriteUInt32(static_cast<std::uint32_t>(content_.CornerColourCount()));
      step_ = Step::kCornerColours;
      part_ = 0;
      return true;
    case Step::kCornerColours:
      if (part(&ScenePayloadContent::WriteCornerColours)) return true;
      out.WriteUInt32(static_cast<std::uint32_t>(content_.CornerObjectCount()));
      step_ = Step::kCornerObjects;
      part_ = 0;
      return true;
    case Step::kCornerObjects:
      if (part(&ScenePayloadContent::WriteCornerObjects)) return true;
      out.WriteUInt32(0);  // final word
      step_ = Step::kEnd;
      return true;
    case Step::kEnd:
      break;
  }
  return false;
}

std::size_t ScenePayloadSize(const Scene& scene, std::string_view headerText) {
  const HeldSceneContent content(scene);
  return ScenePayloadStream(content, 0, std::string(headerText)).Size();
}

GrowableBuffer BuildScenePayload(Scene&& scene, std::uint32_t creationTime, std::string_view headerText) {
  const Scene held = std::move(scene);
  const HeldSceneContent content(held);
  ScenePayloadStream stream(content, creationTime, std::string(headerText));
  GrowableBuffer payload(stream.Size());
  while (stream.Next(payload)) {
  }
  return payload;
}

void WriteSceneArchive(const std::string& path, const GrowableBuffer& payload, int deflateLevel) {
  // The archive reads the payload's chunks in place when it closes; nothing is copied.
  std::vector<zip_buffer_fragment_t> fragments;
  fragments.reserve(payload.Chunks().size());
  for (const GrowableBuffer::Chunk& chunk : payload.Chunks()) {
    fragments.push_back(zip_buffer_fragment_t{chunk.Data.get(), static_cast<zip_uint64_t>(chunk.Size)});
  }
  writeArchive(
      path, [&](zip_t* archive) { return zip_source_buffer_fragment(archive, fragments.data(), fragments.size(), 0); },
      deflateLevel);
}

void WriteSceneArchive(const std::string& path, ScenePayloadStream& payload, int deflateLevel) {
  StreamSource source(payload);
  try {
    writeArchive(
        path, [&](zip_t* archive) { return zip_source_function(archive, &StreamSource::callback, &source); },
        deflateLevel);
  } catch (const IOError&) {
    if (source.Failure()) std::rethrow_exception(source.Failure());
    throw;
  }
}

void WriteSceneFile(const std::string& path, const ScenePayloadContent& content) {
  const auto now = std::chrono::system_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  ScenePayloadStream payload(content, static_cast<std::uint32_t>(seconds), SceneHeaderText());
  WriteSceneArchive(path, payload);
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
