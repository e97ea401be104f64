#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "export_vexl/growable_buffer.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// Appends 32-bit numbers most significant byte first, and raw bytes, to a growable buffer. The
// one place where the scene payload's byte order is decided.
class BigEndianWriter {
 public:
  explicit BigEndianWriter(GrowableBuffer& buffer) : buffer_(buffer) {}

  void WriteUInt32(std::uint32_t value) {
    std::uint8_t bytes[4];
    Put(bytes, value);
    buffer_.Append(bytes, 4);
  }
  // Two's complement.
  void WriteInt32(std::int32_t value) { WriteUInt32(static_cast<std::uint32_t>(value)); }
  // IEEE-754 single precision, bit for bit (negative zero and NaN payloads stay).
  void WriteFloat(float value) { WriteUInt32(std::bit_cast<std::uint32_t>(value)); }

  // Whole arrays: converted a batch at a time on the stack, then appended (the scene's arrays
  // are long; a call per word would cost more than the conversion).
  void WriteUInt32s(const std::uint32_t* values, std::size_t count) {
    WriteWords(values, count, [](std::uint32_t v) { return v; });
  }
  void WriteInt32s(const std::int32_t* values, std::size_t count) {
    WriteWords(values, count, [](std::int32_t v) { return static_cast<std::uint32_t>(v); });
  }
  void WriteFloats(const float* values, std::size_t count) {
    static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);
    WriteWords(values, count, [](float v) { return std::bit_cast<std::uint32_t>(v); });
  }

  // `count` copies of one word.
  void WriteRepeated(std::uint32_t value, std::size_t count) {
    std::uint8_t batch[4 * kBatchWords];
    for (std::size_t i = 0; i < kBatchWords && i < count; ++i) Put(batch + 4 * i, value);
    while (count > 0) {
      const std::size_t n = count < kBatchWords ? count : kBatchWords;
      buffer_.Append(batch, 4 * n);
      count -= n;
    }
  }

  void WriteBytes(const void* data, std::size_t count) { buffer_.Append(data, count); }
  void WriteBytes(std::string_view text) { buffer_.Append(text.data(), text.size()); }
  void WriteZeros(std::size_t count) { buffer_.AppendZeros(count); }

 private:
  static constexpr std::size_t kBatchWords = 1024;

  template <typename T, typename ToWord>
  void WriteWords(const T* values, std::size_t count, ToWord toWord) {
    std::uint8_t batch[4 * kBatchWords];
    while (count > 0) {
      const std::size_t n = count < kBatchWords ? count : kBatchWords;
      for (std::size_t i = 0; i < n; ++i) Put(batch + 4 * i, toWord(values[i]));
      buffer_.Append(batch, 4 * n);
      values += n;
      count -= n;
    }
  }

  static void Put(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
  }

  GrowableBuffer& buffer_;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
