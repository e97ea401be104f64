#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// An append-only byte buffer held as a list of chunks. Growing never moves or copies what is
// already written, so a buffer of B bytes needs B bytes plus at most one partly filled chunk,
// never the up to 3 B of a reallocating array at its moment of growth. The ZIP writer reads the
// chunks in place as fragments.
class GrowableBuffer {
 public:
  GrowableBuffer() = default;
  // `expectedSize`: the size the buffer will reach, when the caller knows it; chunks are then cut
  // to fit, so the buffer holds no slack at its end.
  explicit GrowableBuffer(std::size_t expectedSize) : expected_(expectedSize) {}

  struct Chunk {
    std::unique_ptr<std::uint8_t[]> Data;
    std::size_t Size = 0;
    std::size_t Capacity = 0;
  };

  void Append(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
      Chunk& chunk = Writable();
      const std::size_t n = std::min(count, chunk.Capacity - chunk.Size);
      std::memcpy(chunk.Data.get() + chunk.Size, bytes, n);
      chunk.Size += n;
      size_ += n;
      bytes += n;
      count -= n;
    }
  }

  void AppendZeros(std::size_t count) {
    while (count > 0) {
      Chunk& chunk = Writable();
      const std::size_t n = std::min(count, chunk.Capacity - chunk.Size);
      std::memset(chunk.Data.get() + chunk.Size, 0, n);
      chunk.Size += n;
      size_ += n;
      count -= n;
    }
  }

  std::size_t Size() const { return size_; }
  // In order; every chunk but the last is full.
  const std::vector<Chunk>& Chunks() const { return chunks_; }

  // A contiguous copy, for callers that want one array (tests, small payloads).
  std::vector<std::uint8_t> ToVector() const {
    std::vector<std::uint8_t> out;
    out.reserve(size_);
    for (const Chunk& chunk : chunks_) out.insert(out.end(), chunk.Data.get(), chunk.Data.get() + chunk.Size);
    return out;
  }

 private:
  // Chunks start small, so that a tiny payload stays tiny, and double up to a fixed size.
  static constexpr std::size_t kFirstChunkBytes = 4096;
  // Small enough that a chunk allocated ahead of its content weighs little against a payload of
  // a megabyte, large enough that a 100 MB payload needs under a thousand chunks.
  static constexpr std::size_t kMaxChunkBytes = std::size_t{128} << 10;

  Chunk& Writable() {
    if (chunks_.empty() || chunks_.back().Size == chunks_.back().Capacity) {
      std::size_t capacity = chunks_.empty() ? kFirstChunkBytes : std::min(kMaxChunkBytes, 2 * chunks_.back().Capacity);
      if (expected_ > size_) capacity = std::min(kMaxChunkBytes, expected_ - size_);
      chunks_.push_back(Chunk{std::make_unique_for_overwrite<std::uint8_t[]>(capacity), 0, capacity});
    }
    return chunks_.back();
  }

  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
  std::size_t expected_ = 0;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
