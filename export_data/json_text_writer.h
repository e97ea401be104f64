#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace Tolvar::Vexl::IFC::Implementations::IFC {

// The longest text, in UTF-16 code units, that the writer accepts as a value or a member name.
inline constexpr std::size_t kMaximumJsonTextLength = 166'666'666;

// Number of UTF-16 code units of a UTF-8 text, counting each invalid byte sequence (a maximal
// subpart, as Unicode defines it) as the one U+FFFD that the escaping writes for it.
std::size_t utf16Length(std::string_view utf8);

// The escaped form of a text, without the surrounding quotation marks (see JsonTextWriter).
std::string escapeJsonText(std::string_view utf8);

// Whether JsonTextWriter copies every byte of the text as it stands (no escape needed).
bool isPlainJsonText(std::string_view utf8);

// Where a JsonTextWriter hands its bytes: a file or any other destination that takes them in
// pieces. A failure raises IOError.
class ByteSink {
 public:
  virtual void write(const char* data, std::size_t size) = 0;

 protected:
  ~ByteSink() = default;
};

// Compact JSON token writer over a byte stream. It places commas and colons itself and escapes
// every text so that the output holds only bytes 0x20..0x7E:
//   - U+0020..U+007E are copied, except " & ' + < > ` (written \u00XX with upper-case hex digits)
//     and the backslash (written \\);
//   - U+0008, U+0009, U+000A, U+000C, U+000D are written \b \t \n \f \r;
//   - every other character is written as one \uXXXX per UTF-16 code unit (two for a code point
//     above U+FFFF), upper-case hex digits.
// Texts are UTF-8 and are walked on the fly: no UTF-16 copy is made. Bytes that are not valid
// UTF-8 are written as \uFFFD, one per maximal invalid subpart. Surrogate code points encoded as
// three bytes (as a converter that passes lone UTF-16 surrogates through produces them) are taken
// as UTF-16 code units: a high one directly followed by a low one forms a pair and is written as
// the two escapes, any other is a lone surrogate and is written as \uFFFD.
//
// Output goes through a 16,384-byte buffer that is handed to the stream whenever it is 90 % full
// and by flush(); the document is never held whole. Stream failures raise IOError.
class JsonTextWriter {
 public:
  static constexpr std::size_t kBufferSize = 16'384;
  static constexpr std::size_t kFlushThreshold = (kBufferSize * 9 + 9) / 10;  // 90 %, rounded up
  static constexpr int kMaximumDepth = 64;

  explicit JsonTextWriter(std::ostream& stream) : stream_(&stream) {}
  explicit JsonTextWriter(ByteSink& sink) : sink_(&sink) {}
  JsonTextWriter(const JsonTextWriter&) = delete;
  JsonTextWriter& operator=(const JsonTextWriter&) = delete;

  void writeStartObject();
  void writeEndObject();
  void writeStartArray();
  void writeEndArray();
  // A member name that is already escaped (a prepared constant).
  void writeEncodedPropertyName(std::string_view escaped);
  // A member name from a text (a map key); refused above kMaximumJsonTextLength code units.
  void writePropertyName(std::string_view utf8);
  // A member name known to be plain (isPlainJsonText): copied without a scan for escapes.
  void writePlainPropertyName(std::string_view plain);
  // A string value; refused above kMaximumJsonTextLength code units.
  void writeStringValue(std::string_view utf8);
  // A string value known to be plain (isPlainJsonText): copied without a scan for escapes.
  void writePlainStringValue(std::string_view plain);
  void writeNullValue();
  // Hands whatever is buffered to the stream.
  void flush();
  // Inside an open array: hands whatever is buffered to the stream, lets `append` add `count`
  // items of the array to the stream directly (already written by another writer, with commas
  // between them and none before the first), and goes on as if this writer had written them.
  template <class Append>
  void spliceItems(std::size_t count, Append append) {
    if (count == 0) return;
    flush();
    if (needs_comma_) {
      put(',');
      flush();
    }
    append();
    needs_comma_ = true;
  }

  // Bytes handed to the stream so far, and how many hand-overs that took.
  std::uint64_t bytesFlushed() const { return bytes_flushed_; }
  std::uint64_t flushCount() const { return flush_count_; }

 private:
  void separator() {
    if (needs_comma_) put(',');
  }
  void put(char c) {
    buffer_[used_++] = c;
    if (used_ >= kFlushThreshold) flush();
  }
  void putBytes(const char* data, std::size_t count);
  // Writes [","] "\"" text "\"" [":"] at once when the buffer has room for it; false otherwise.
  bool putFramed(std::string_view text, bool name);
  // An escape writes at most 6 bytes per input byte (\uXXXX for one byte); one step takes at most
  // 6 input bytes (a surrogate pair in three-byte form); long texts are escaped in pieces of
  // kScratchPiece input bytes.
  static constexpr std::size_t kMaximumEscapeRatio = 6;
  static constexpr std::size_t kLongestStep = 6;
  static constexpr std::size_t kScratchPiece = 1024;
  // Writes the escaped form of p[i..) to `out` until the end or until `limit` bytes are taken
  // (a sequence that straddles `limit` is taken whole); `out` needs room for kMaximumEscapeRatio
  // bytes per byte taken, which also covers the 16-byte stores of plain runs. Returns the
  // position after the last byte taken.
  static std::size_t escapeRun(const unsigned char* p, std::size_t n, std::size_t i, std::size_t limit,
                               char*& out);
  void putEscaped(std::string_view utf8);
  void enter();

  std::ostream* stream_ = nullptr;
  ByteSink* sink_ = nullptr;
  char buffer_[kBufferSize];
  std::size_t used_ = 0;
  bool needs_comma_ = false;
  int depth_ = 0;
  std::uint64_t bytes_flushed_ = 0;
  std::uint64_t flush_count_ = 0;
};

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
