#include "export_vexl/scene_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The archive's output: a temporary file beside `path`, renamed over it once complete (removed
// when the write fails). The archive library's own file output names its temporary file with the
// crypto library's random generator, whose first use costs a run 5 to 10 ms for loading its
// configuration and seeding; a name made of the process id, a clock and a counter is as good for
// a file opened exclusively. New files get the mode the process's mask leaves of 0666, a file
// replaced keeps its own, as with the library's output.
class FileOutput {
 public:
  explicit FileOutput(std::string path) : path_(std::move(path)) { zip_error_init(&error_); }
  ~FileOutput() {
    if (file_ != nullptr) rollback();
    zip_error_fini(&error_);
  }
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<FileOutput*>(state)->handle(data, length, command);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_STAT:
        // Always a new archive: whatever is at the path is replaced, never read.
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_BEGIN_WRITE:
        return begin() ? 0 : -1;
      case ZIP_SOURCE_WRITE: {
        if (std::fwrite(data, 1, static_cast<std::size_t>(length), file_) != length) return fail(ZIP_ER_WRITE);
        return static_cast<zip_int64_t>(length);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        const auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
        if (seek == nullptr) return -1;
        return fseeko(file_, static_cast<off_t>(seek->offset), seek->whence) == 0 ? 0 : fail(ZIP_ER_SEEK);
      }
      case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = ftello(file_);
        return at < 0 ? fail(ZIP_ER_TELL) : static_cast<zip_int64_t>(at);
      }
      case ZIP_SOURCE_COMMIT_WRITE: {
        std::FILE* file = std::exchange(file_, nullptr);
        if (std::fclose(file) != 0) {
          const int code = errno;
          unlink(temp_path_.c_str());
          zip_error_set(&error_, ZIP_ER_WRITE, code);
          return -1;
        }
        if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
          const int code = errno;
          unlink(temp_path_.c_str());
          zip_error_set(&error_, ZIP_ER_RENAME, code);
          return -1;
        }
        return 0;
      }
      case ZIP_SOURCE_ROLLBACK_WRITE:
        rollback();
        return 0;
      case ZIP_SOURCE_REMOVE:
        if (unlink(path_.c_str()) != 0 && errno != ENOENT) return fail(ZIP_ER_REMOVE);
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      default:  // reading: there is nothing to read
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t fail(int code) {
    zip_error_set(&error_, code, errno);
    return -1;
  }

  bool begin() {
    struct stat existing {};
    const bool replaces = ::stat(path_.c_str(), &existing) == 0;
    static std::atomic<unsigned> counter{0};
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
      const unsigned long long mixed = (ticks ^ (static_cast<unsigned long long>(getpid()) << 20)) + 0x9E3779B97F4A7C15ULL * ++counter;
      temp_path_ = path_ + "." + std::to_string(mixed % 2176782336ULL);  // six base-36 digits' worth
      const int fd = open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        fail(ZIP_ER_TMPOPEN);
        return false;
      }
      if (replaces) fchmod(fd, existing.st_mode & 07777);
      file_ = fdopen(fd, "w+b");
      if (file_ == nullptr) {
        fail(ZIP_ER_TMPOPEN);
        close(fd);
        unlink(temp_path_.c_str());
        return false;
      }
      return true;
    }
    zip_error_set(&error_, ZIP_ER_TMPOPEN, EEXIST);
    return false;
  }

  void rollback() {
    if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
    unlink(temp_path_.c_str());
  }

  std::string path_;
  std::string temp_path_;
  std::FILE* file_ = nullptr;
  zip_error_t error_;
};

// Creates the archive at `path` with one Deflate entry read from `source` (which the archive
// takes over), and closes it.
void writeArchive(const std::string& path, const std::function<zip_source_t*(zip_t*)>& makeSource, int deflateLevel) {
  // The archive library reports a folder at the path with an unrelated reason.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) failWrite(path, "the path is a folder");
  FileOutput output(path);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_function_create(&FileOutput::callback, &output, &error);
  zip_t* opened = target == nullptr ? nullptr : zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (opened == nullptr) {
    if (target != nullptr) zip_source_free(target);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    failWrite(path, reason);
  }
  zip_error_fini(&error);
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

// Compresses a payload stream into one raw Deflate stream on several threads, as parallel
// compressors do: one thread makes the payload in blocks of kBlockBytes, workers compress the
// blocks independently (each primed with the 32 KB before it as its dictionary, so that matches
// across the seam are still found, and each ending on a sync flush at a byte boundary; the last
// one finishes the stream), and the consumer takes the compressed blocks in order. The pieces
// joined are a valid stream; the CRC-32 of the whole comes from the blocks' own, combined. On one
// thread Deflate takes about three times as long as making the payload. At most kAheadOfWorkers
// blocks more than there are workers are held at any time, so memory stays at a few megabytes
// whatever the payload's size. An exception of the content or of the compressor ends the blocks; the consumer
// gets it from Take.
class ParallelDeflate {
 public:
  // Large enough that the sync flush and the dictionary cost little (under 0.1 % of the size),
  // small enough that the blocks in flight hold a few megabytes.
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
  static constexpr std::size_t kWindowBytes = std::size_t{32} << 10;
  static constexpr std::size_t kAheadOfWorkers = 2;
  static constexpr unsigned kMaxWorkers = 8;

  ParallelDeflate(ScenePayloadStream& payload, int level) : level_(level) {
    const std::size_t blocks = payload.Size() / kBlockBytes + 1;
    const unsigned workers = static_cast<unsigned>(std::clamp<std::size_t>(
        std::min<std::size_t>(std::max(1U, std::thread::hardware_concurrency()), kMaxWorkers), 1, blocks));
    ahead_ = workers + kAheadOfWorkers;
    for (unsigned i = 0; i < workers; ++i) {
      workers_.emplace_back([this](std::stop_token stop) { compressBlocks(stop); });
    }
    producer_ = std::jthread([this, &payload](std::stop_token stop) { produce(payload, stop); });
  }
  ~ParallelDeflate() {
    producer_.request_stop();
    for (std::jthread& worker : workers_) worker.request_stop();
    changed_.notify_all();
  }
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  // The next compressed block, in order; false once the stream is complete. Raises the first
  // exception of the content or of a worker.
  bool Take(std::vector<std::uint8_t>& compressed) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failure_ || (!blocks_.empty() && blocks_.front()->Done) || (finished_ && blocks_.empty()); });
    if (failure_) std::rethrow_exception(failure_);
    if (blocks_.empty()) return false;
    Block& block = *blocks_.front();
    compressed = std::move(block.Output);
    crc_ = crc32_combine(crc_, block.Crc, static_cast<z_off_t>(block.Length));
    blocks_.pop_front();
    changed_.notify_all();
    return true;
  }

  // CRC-32 of the payload taken so far (of the whole once Take told false).
  std::uint32_t Crc() const { return static_cast<std::uint32_t>(crc_); }

 private:
  struct Block {
    GrowableBuffer Input;
    std::vector<std::uint8_t> Dictionary;  // the payload's bytes just before Input
    std::size_t Length = 0;  // of Input, kept once Input is released
    bool Last = false;
    bool Claimed = false;
    bool Done = false;
    std::vector<std::uint8_t> Output;
    uLong Crc = 0;
  };

  void produce(ScenePayloadStream& payload, std::stop_token stop) {
    try {
      std::vector<std::uint8_t> window;
      bool more = true;
      while (more && !stop.stop_requested()) {
        auto block = std::make_unique<Block>();
        while (block->Input.Size() < kBlockBytes && (more = payload.Next(block->Input))) {
        }
        block->Last = !more;
        block->Dictionary = window;
        window = windowAfter(std::move(window), block->Input);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [this] { return blocks_.size() < ahead_; });
        blocks_.push_back(std::move(block));
        changed_.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  // The last kWindowBytes of `window` followed by `input`.
  static std::vector<std::uint8_t> windowAfter(std::vector<std::uint8_t> window, const GrowableBuffer& input) {
    std::size_t skip = input.Size() > kWindowBytes ? input.Size() - kWindowBytes : 0;
    const std::size_t kept = std::min(window.size(), kWindowBytes - (input.Size() - skip));
    window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(kept));
    for (const GrowableBuffer::Chunk& chunk : input.Chunks()) {
      if (skip >= chunk.Size) {
        skip -= chunk.Size;
        continue;
      }
      window.insert(window.end(), chunk.Data.get() + skip, chunk.Data.get() + chunk.Size);
      skip = 0;
    }
    return window;
  }

  // Each worker keeps one compressor and resets it per block: its 400 KB of state is allocated and
  // faulted in once.
  void compressBlocks(std::stop_token stop) {
    z_stream stream{};
    // Raw Deflate, as the archive's entry holds it, with the memory level the archive library uses.
    if (deflateInit2(&stream, level_, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
      fail(std::make_exception_ptr(std::bad_alloc()));
      return;
    }
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream, &deflateEnd);
    std::vector<std::uint8_t> scratch;  // the compressed block, before its exact copy
    for (;;) {
      Block* block = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [this, &block] {
          for (const std::unique_ptr<Block>& waiting : blocks_) {
            if (!waiting->Claimed) {
              block = waiting.get();
              return true;
            }
          }
          return finished_;
        });
        if (block == nullptr) return;  // stopped, or nothing more will come
        block->Claimed = true;
      }
      try {
        compress(stream, scratch, *block);
      } catch (...) {
        fail(std::current_exception());
      }
      std::lock_guard lock(mutex_);
      block->Done = true;
      changed_.notify_all();
    }
  }

  static void compress(z_stream& stream, std::vector<std::uint8_t>& out, Block& block) {
    if (deflateReset(&stream) != Z_OK) throw std::logic_error("the compressor could not be reset");
    if (!block.Dictionary.empty() &&
        deflateSetDictionary(&stream, block.Dictionary.data(), static_cast<uInt>(block.Dictionary.size())) != Z_OK) {
      throw std::logic_error("the compressor refused its dictionary");
    }
    // The bound holds the whole block; the flush marker and the stream's end need a few bytes more.
    out.resize(std::max<std::size_t>(out.size(), deflateBound(&stream, static_cast<uLong>(block.Input.Size())) + 16));
    std::size_t written = 0;
    const auto run = [&](int flush) {
      if (written == out.size()) out.resize(2 * out.size());
      stream.next_out = out.data() + written;
      stream.avail_out = static_cast<uInt>(out.size() - written);
      const int result = deflate(&stream, flush);
      written = out.size() - stream.avail_out;
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        throw std::logic_error("the compressor failed");
      }
      return result;
    };
    uLong crc = crc32(0, nullptr, 0);
    for (const GrowableBuffer::Chunk& chunk : block.Input.Chunks()) {
      crc = crc32_z(crc, chunk.Data.get(), chunk.Size);
      stream.next_in = chunk.Data.get();
      stream.avail_in = static_cast<uInt>(chunk.Size);
      while (stream.avail_in > 0) run(Z_NO_FLUSH);
    }
    if (block.Last) {
      while (run(Z_FINISH) != Z_STREAM_END) {
      }
    } else {
      // Done once the flush leaves room in the output: everything is out up to a byte boundary.
      do {
        run(Z_SYNC_FLUSH);
      } while (stream.avail_out == 0);
    }
    // The bound is several times what level 1 writes on a payload: the block keeps an exact copy.
    block.Output.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
    block.Crc = crc;
    block.Length = block.Input.Size();
    block.Input = GrowableBuffer();  // nothing reads it again
  }

  void fail(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
    changed_.notify_all();
  }

  int level_;
  std::size_t ahead_ = 1;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::unique_ptr<Block>> blocks_;
  bool finished_ = false;
  std::exception_ptr failure_;
  uLong crc_ = crc32(0, nullptr, 0);
  // Last: they stop and join before the members they use go away.
  std::vector<std::jthread> workers_;
  std::jthread producer_;
};

// The archive's reading side of a payload stream: libzip pulls the compressed bytes through
// `callback`. The source describes itself as Deflate data of the payload's size, so the archive
// copies it as it comes; the CRC-32 it asks for after the last byte is the one of the blocks.
class StreamSource {
 public:
  StreamSource(ScenePayloadStream& payload, int level)
      : payload_(payload), level_(level), size_(payload.Size()), mtime_(std::time(nullptr)) {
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
        deflate_.reset();  // the threads of an earlier reading stop before the stream rewinds
        payload_.Rewind();
        block_.clear();
        offset_ = 0;
        done_ = false;
        deflate_ = std::make_unique<ParallelDeflate>(payload_, level_);
        return 0;
      case ZIP_SOURCE_READ:
        return read(static_cast<std::uint8_t*>(data), length);
      case ZIP_SOURCE_CLOSE:
        deflate_.reset();
        return 0;
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        st->mtime = mtime_;
        st->size = size_;
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_MTIME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        if (done_) {
          st->crc = crc_;
          st->valid |= ZIP_STAT_CRC;
        }
        return sizeof(*st);
      }
      case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        // The level marks of the entry's flags, as the archive's own compressor sets them.
        zip_file_attributes_t* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &error_);
        if (attributes == nullptr) return -1;
        attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->general_purpose_bit_mask = 0x0006;
        attributes->general_purpose_bit_flags = level_ < 3 ? 2 << 1 : level_ > 7 ? 1 << 1 : 0;
        return 0;
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        deflate_.reset();
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t read(std::uint8_t* out, zip_uint64_t length) {
    try {
      zip_uint64_t copied = 0;
      while (copied < length) {
        if (offset_ == block_.size()) {
          if (done_ || !deflate_) break;
          offset_ = 0;
          block_.clear();
          if (!deflate_->Take(block_)) {
            done_ = true;
            crc_ = deflate_->Crc();
          }
          continue;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(length - copied, block_.size() - offset_));
        std::memcpy(out + copied, block_.data() + offset_, n);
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
  int level_;
  std::size_t size_;
  std::time_t mtime_;
  zip_error_t error_;
  std::vector<std::uint8_t> block_;  // the compressed block being read
  std::size_t offset_ = 0;
  bool done_ = false;
  std::uint32_t crc_ = 0;
  std::exception_ptr failure_;
  std::unique_ptr<ParallelDeflate> deflate_;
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
  StreamSource source(payload, deflateLevel);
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
