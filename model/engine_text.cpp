/*
 * Converts text between the system's UTF-8 and the engine's NUL-terminated UTF-16, and tests texts
 * for blankness. DecodeUtf8OrMalformed is the one UTF-8 decoder behind ToUtf16, PathToUtf16 and
 * IsBlank. ToUtf16 and IsBlank use its U+FFFD form, while PathToUtf16 uses the raw malformed
 * signal to escape the offending byte. FromUtf16 pairs surrogates itself and encodes with
 * AppendUtf8. The decoder always advances pos by at least one byte, so every caller's loop ends.
 */
#include "model/engine_text.h"

#include <cstdint>

namespace Tolvar::Vexl::IFC::Implementations::IFC::EngineText {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// One above the largest code point, so it cannot collide with a decoded value.
constexpr char32_t kMalformed = 0x110000;  // no code point
// Malformed input only arises from bytes 0x80..0xFF, so OR-ing one in gives U+DC80..U+DCFF.
constexpr char16_t kEscapedByte = 0xDC00;

// Decodes one code point at `pos` and advances it; malformed input yields kMalformed and
// advances by one byte, so decoding always makes progress.
char32_t DecodeUtf8OrMalformed(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  // Leads C0, C1 and F5..F7 pass these masks; the checks after the loop reject the overlong or
  // out-of-range values they yield.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kMalformed;
  }
  // Only the lead byte is consumed on failure, so the following bytes are decoded afresh; e.g. E2
  // 41 yields kMalformed, then 'A'.
  if (pos + length > text.size()) {
    ++pos;
    return kMalformed;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kMalformed;
    }
    code = (code << 6) | (next & 0x3F);
  }
  // E.g. C0 AF assembles 0x2F, which is below the two-byte minimum 0x80, and is refused.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++pos;
    return kMalformed;
  }
  pos += length;
  return code;
}

// As DecodeUtf8OrMalformed, with U+FFFD for malformed input.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const char32_t code = DecodeUtf8OrMalformed(text, pos);
  return code == kMalformed ? kReplacement : code;
}

void AppendUtf16(std::u16string& out, char32_t code) {
  // Callers pass only scalar values or U+FFFD, so anything below 0x10000 fits in one unit.
  if (code < 0x10000) {
    out.push_back(static_cast<char16_t>(code));
  } else {
    // E.g. U+1F600: offset 0xF600 splits into 0x3D and 0x200, giving D83D DE00.
    const char32_t offset = code - 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (offset >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (offset & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The Unicode White_Space property.
bool IsWhiteSpace(char32_t code) {
  return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 ||
         code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
         code == 0x202F || code == 0x205F || code == 0x3000;
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  // No UTF-8 byte count yields more UTF-16 units, so this reserve covers the result.
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) AppendUtf16(out, DecodeUtf8(utf8, pos));
  return out;
}

std::u16string PathToUtf16(std::string_view path) {
  std::u16string out;
  out.reserve(path.size());
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t start = pos;
    const char32_t code = DecodeUtf8OrMalformed(path, pos);
    if (code == kMalformed) {
      // Each byte of a bad sequence is escaped separately, since the decoder advanced by one.
      out.push_back(static_cast<char16_t>(kEscapedByte | static_cast<unsigned char>(path[start])));
    } else {
      AppendUtf16(out, code);
    }
  }
  return out;
}

std::optional<std::string> FromUtf16(const char16_t* utf16) {
  if (utf16 == nullptr) return std::nullopt;
  // Engine texts are mostly ASCII: the ASCII prefix is sized and copied in one go, the rest
  // (if any) is converted unit by unit.
  std::size_t ascii = 0;
  while (utf16[ascii] != 0 && utf16[ascii] < 0x80) ++ascii;
  std::string out(ascii, '\0');
  for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(utf16[i]);
  for (const char16_t* p = utf16 + ascii; *p != 0; ++p) {
    char32_t code = *p;
    // p[1] is at worst the terminator, which fails the low-surrogate test, so a trailing high
    // surrogate never reads past the string.
    if (code >= 0xD800 && code <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00);
      ++p;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // E.g. a low surrogate first, or a high one before a non-surrogate.
      code = kReplacement;
    }
    AppendUtf8(out, code);
  }
  return out;
}

bool IsBlank(const std::optional<std::string>& text) {
  if (!text) return true;
  std::size_t pos = 0;
  while (pos < text->size()) {
    const auto byte = static_cast<unsigned char>((*text)[pos]);
    if (byte < 0x80) {  // ASCII: white space is U+0009..U+000D and U+0020
      if (byte != 0x20 && (byte < 0x09 || byte > 0x0D)) return false;
      ++pos;
      continue;
    }
    // A malformed byte decodes to U+FFFD, which is not white space, so it makes the text
    // non-blank.
    if (!IsWhiteSpace(DecodeUtf8(*text, pos))) return false;
  }
  return true;
}

}  // namespace Tolvar::Vexl::IFC::Implementations::IFC::EngineText
