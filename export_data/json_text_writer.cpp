#include "export_data/json_text_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/errors.h"

namespace Tolvar::Vexl::IFC::Implementations::IFC {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// Bytes that cannot be copied as they stand: controls, DEL, every byte of a multi-byte sequence,
// and the eight ASCII characters that are always escaped.
constexpr std::array<bool, 256> makeNeedsEscape() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = b < 0x20 || b >= 0x7F;
  for (unsigned char c : {'"', '&', '\'', '+', '<', '>', '\\', '`'}) table[c] = true;
  return table;
}
constexpr std::array<bool, 256> kNeedsEscape = makeNeedsEscape();

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// One step of the UTF-8 walk at p[0], with `available` bytes left (at least 1). A valid sequence
// gives its code point; an invalid one gives kReplacement and the length of its maximal subpart.
// Surrogate code points in three-byte form are passed through as code points D800..DFFF.
struct Decoded {
  std::uint32_t codePoint;
  std::size_t length;
};

Decoded decode(const unsigned char* p, std::size_t available) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned char secondMin = 0x80, secondMax = 0xBF;
  std::uint32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) secondMin = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) secondMin = 0x90;
    if (lead == 0xF4) secondMax = 0x8F;
  } else {
    return {kReplacement, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= available) return {kReplacement, k};
    const unsigned char b = p[k];
    const bool ok = k == 1 ? (b >= secondMin && b <= secondMax) : isContinuation(b);
    if (!ok) return {kReplacement, k};
    codePoint = (codePoint << 6) | (b & 0x3F);
  }
  return {codePoint, length};
}

bool isHighSurrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// Whether a three-byte low surrogate starts at p.
bool lowSurrogateAt(const unsigned char* p, std::size_t available) {
  if (available < 3 || p[0] != 0xED) return false;
  const Decoded next = decode(p, available);
  return next.length == 3 && isLowSurrogate(next.codePoint);
}

[[noreturn]] void refuseValue(std::size_t length) {
  throw ArgumentError(fmt::format("The JSON value of length {} is too large and not supported.", length));
}
[[noreturn]] void refusePropertyName(std::size_t length) {
  throw ArgumentError(fmt::format("The JSON property name of length {} is too large and not supported.", length));
}

char* putCodeUnitEscape(char* out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out[0] = '\\';
  out[1] = 'u';
  out[2] = kHex[(unit >> 12) & 0xF];
  out[3] = kHex[(unit >> 8) & 0xF];
  out[4] = kHex[(unit >> 4) & 0xF];
  out[5] = kHex[unit & 0xF];
  return out + 6;
}

char* putTwo(char* out, char second) {
  out[0] = '\\';
  out[1] = second;
  return out + 2;
}

// Where the first byte that needs an escape lies in p[i..limit), or limit. Plain bytes are
// copied to `out` on the way (16 at a time where SSE2 is there: a store may run up to 15 bytes
// past the copied ones, which the caller's room of kMaximumEscapeRatio bytes per input byte
// covers).
std::size_t copyPlainRun(const unsigned char* p, std::size_t i, std::size_t limit, char*& out) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  while (i + 16 <= limit) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed compare: bytes below 0x20 and bytes from 0x80 on (negative) both count as less.
    __m128i bad = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
    for (const char c : {'"', '&', '\'', '+', '<', '>', '\\', '`'}) {
      bad = _mm_or_si128(bad, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(bad));
    if (mask != 0) {
      const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask));
      out += plain;
      return i + plain;
    }
    out += 16;
    i += 16;
  }
#endif
  while (i < limit && !kNeedsEscape[p[i]]) *out++ = static_cast<char>(p[i++]);
  return i;
}

}  // namespace

// Hot loop: runs of plain bytes are copied in bulk; only the bytes that need an escape take the
// slow path. Escapes steps start before `limit` and take whole sequences (up to kLongestStep
// bytes), each writing at most kMaximumEscapeRatio bytes per byte it takes.
std::size_t JsonTextWriter::escapeRun(const unsigned char* p, std::size_t n, std::size_t i, std::size_t limit,
                                      char*& out) {
  while (i < limit) {
    i = copyPlainRun(p, i, limit, out);
    if (i >= limit) break;
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '\b': out = putTwo(out, 'b'); break;
        case '\t': out = putTwo(out, 't'); break;
        case '\n': out = putTwo(out, 'n'); break;
        case '\f': out = putTwo(out, 'f'); break;
        case '\r': out = putTwo(out, 'r'); break;
        case '\\': out = putTwo(out, '\\'); break;
        default: out = putCodeUnitEscape(out, b); break;
      }
      continue;
    }
    const Decoded d = decode(p + i, n - i);
    i += d.length;
    if (isHighSurrogate(d.codePoint) && lowSurrogateAt(p + i, n - i)) {
      out = putCodeUnitEscape(out, d.codePoint);
      out = putCodeUnitEscape(out, decode(p + i, n - i).codePoint);
      i += 3;
    } else if (isHighSurrogate(d.codePoint) || isLowSurrogate(d.codePoint)) {
      out = putCodeUnitEscape(out, kReplacement);
    } else if (d.codePoint >= 0x10000) {
      const std::uint32_t offset = d.codePoint - 0x10000;
      out = putCodeUnitEscape(out, 0xD800 + (offset >> 10));
      out = putCodeUnitEscape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      out = putCodeUnitEscape(out, d.codePoint);
    }
  }
  return i;
}

namespace {
}  // namespace

std::size_t utf16Length(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t units = 0;
  for (std::size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      ++units;
      continue;
    }
    const Decoded d = decode(p + i, n - i);
    units += d.codePoint >= 0x10000 ? 2 : 1;
    i += d.length;
  }
  return units;
}

bool isPlainJsonText(std::string_view utf8) {
  for (const char c : utf8) {
    if (kNeedsEscape[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

std::string escapeJsonText(std::string_view utf8) {
  std::ostringstream out;
  {
    JsonTextWriter writer(out);
    writer.writeStringValue(utf8);
    writer.flush();
  }
  const std::string quoted = out.str();
  return quoted.substr(1, quoted.size() - 2);
}

// Hot path of the record writers (member names, ids): the whole token goes into the buffer with
// one copy and one threshold test, where the byte-by-byte path tests at every byte.
bool JsonTextWriter::putFramed(std::string_view text, bool name) {
  if (text.size() + 4 > kBufferSize - used_) return false;
  char* out = buffer_ + used_;
  if (needs_comma_) *out++ = ',';
  *out++ = '"';
  std::memcpy(out, text.data(), text.size());
  out += text.size();
  *out++ = '"';
  if (name) *out++ = ':';
  used_ = static_cast<std::size_t>(out - buffer_);
  needs_comma_ = !name;
  if (used_ >= kFlushThreshold) flush();
  return true;
}

void JsonTextWriter::flush() {
  if (used_ == 0) return;
  if (sink_ != nullptr) {
    sink_->write(buffer_, used_);
  } else {
    stream_->write(buffer_, static_cast<std::streamsize>(used_));
    if (!*stream_) throw IOError("Writing the data file failed.");
  }
  bytes_flushed_ += used_;
  ++flush_count_;
  used_ = 0;
}

void JsonTextWriter::putBytes(const char* data, std::size_t count) {
  while (count > 0) {
    const std::size_t take = std::min(count, kBufferSize - used_);
    std::memcpy(buffer_ + used_, data, take);
    used_ += take;
    data += take;
    count -= take;
    if (used_ >= kFlushThreshold) flush();
  }
}

void JsonTextWriter::putEscaped(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  // A text that fits in the free part of the buffer even if every byte were escaped is written
  // in place; a longer one goes through a scratch piece at a time.
  if (n <= (kBufferSize - used_) / kMaximumEscapeRatio) {
    char* out = buffer_ + used_;
    escapeRun(p, n, 0, n, out);
    used_ = static_cast<std::size_t>(out - buffer_);
    if (used_ >= kFlushThreshold) flush();
    return;
  }
  char scratch[kMaximumEscapeRatio * (kScratchPiece + kLongestStep)];
  for (std::size_t i = 0; i < n;) {
    char* out = scratch;
    i = escapeRun(p, n, i, std::min(n, i + kScratchPiece), out);
    putBytes(scratch, static_cast<std::size_t>(out - scratch));
  }
}

void JsonTextWriter::enter() {
  if (++depth_ > kMaximumDepth) {
    throw ApplicationError(fmt::format("The maximum configured depth of {} has been exceeded.", kMaximumDepth));
  }
}

void JsonTextWriter::writeStartObject() {
  separator();
  enter();
  put('{');
  needs_comma_ = false;
}

void JsonTextWriter::writeEndObject() {
  --depth_;
  put('}');
  needs_comma_ = true;
}

void JsonTextWriter::writeStartArray() {
  separator();
  enter();
  put('[');
  needs_comma_ = false;
}

void JsonTextWriter::writeEndArray() {
  --depth_;
  put(']');
  needs_comma_ = true;
}

void JsonTextWriter::writeEncodedPropertyName(std::string_view escaped) {
  if (putFramed(escaped, true)) return;
  separator();
  put('"');
  putBytes(escaped.data(), escaped.size());
  put('"');
  put(':');
  needs_comma_ = false;
}

void JsonTextWriter::writePropertyName(std::string_view utf8) {
  // A text never has more UTF-16 code units than UTF-8 bytes, so only long texts are counted.
  if (utf8.size() > kMaximumJsonTextLength) {
    const std::size_t units = utf16Length(utf8);
    if (units > kMaximumJsonTextLength) refusePropertyName(units);
  }
  separator();
  put('"');
  putEscaped(utf8);
  put('"');
  put(':');
  needs_comma_ = false;
}

void JsonTextWriter::writeStringValue(std::string_view utf8) {
  if (utf8.size() > kMaximumJsonTextLength) {
    const std::size_t units = utf16Length(utf8);
    if (units > kMaximumJsonTextLength) refuseValue(units);
  }
  separator();
  put('"');
  putEscaped(utf8);
  put('"');
  needs_comma_ = true;
}

void JsonTextWriter::writePlainPropertyName(std::string_view plain) {
  if (plain.size() > kMaximumJsonTextLength) refusePropertyName(plain.size());  // plain: one code unit per byte
  if (putFramed(plain, true)) return;
  separator();
  put('"');
  putBytes(plain.data(), plain.size());
  put('"');
  put(':');
  needs_comma_ = false;
}

void JsonTextWriter::writePlainStringValue(std::string_view plain) {
  if (plain.size() > kMaximumJsonTextLength) refuseValue(plain.size());  // plain: one code unit per byte
  if (putFramed(plain, false)) return;
  separator();
  put('"');
  putBytes(plain.data(), plain.size());
  put('"');
  needs_comma_ = true;
}

void JsonTextWriter::writeNullValue() {
  separator();
  putBytes("null", 4);
  needs_comma_ = true;
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC
